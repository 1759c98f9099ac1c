// razuviz-watch's watch mode, what the user unit razuviz.service starts:
// razuviz -watch with the player's options, its lines passed on and read for
// the desktop's notices (relay_linux.h). RAZUVIZ_STATE_DIR, where razuviz
// keeps its record of finished runs, is set to
// ${XDG_STATE_HOME:-~/.local/state}/razuviz unless it is set already. The
// endpoint's password never goes on a command line, where other users see it
// (/proc/PID/cmdline): -endpoint is passed without it, the user kept
// (https://ada@host/...), and RAZUVIZ_ENDPOINT_PASSWORD holds it as the URL
// writes it (percent-encoded), which razuviz puts back.
#pragma once

#include <string>

// Runs PROGRAM -watch until it ends; its exit status. 2 when the options file
// cannot be read or PROGRAM is no executable file, with a message on standard
// error: razuviz is not started then, least of all with its built-in endpoint.
int runWatch(const std::string& program);

// Where razuviz keeps its record of finished runs, set in our environment for
// razuviz and made private; empty when the player set it so (no record).
std::string stateFolder();
