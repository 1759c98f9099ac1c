// razuviz-watch --forget [--yes]: the next start of razuviz sends every run
// again; doc/manual.md says what it asks and does.
#pragma once

#include <string>

// Forgets the record of finished runs for the endpoint, asking first on the
// terminal unless `yes`: exit status 0 when forgotten, 1 when not (refused or
// failed), 2 without a terminal to ask on or with an options file it cannot read.
int forget(const std::string& program, bool yes);
