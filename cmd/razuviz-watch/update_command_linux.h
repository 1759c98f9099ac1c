// The player's forms for updates:
//   razuviz-watch --check-updates   one check of the update feed now: its line
//                                   (on standard output, a refusal or failure on
//                                   standard error); exit status 0 when the feed
//                                   was read (newer or not), 1 when it was refused
//                                   or could not be read
//   razuviz-watch --update          a tarball's install only: the check, then the
//                                   newer tarball downloaded into the state
//                                   folder's updates/, verified, unpacked there and
//                                   its install.sh run, which keeps the options
//                                   file; 0 when installed or nothing is newer, 1
//                                   when a step fails (the installed files stay as
//                                   they were), 2 for the package's install, which
//                                   its package manager updates
// Both keep the outcome in the state folder's file `update` for --status.
#pragma once

int checkUpdatesNow();
int updateNow();
