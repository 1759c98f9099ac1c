// razuviz-watch --status and --forget, for the player; doc/manual.md says
// what each shows and does ("Day to day: razuviz-watch and the unit").
#pragma once

#include <string>

// The state of the razuviz at `program`: exit status 0 when it runs, 3 when
// not (as systemctl is-active).
int showStatus(const std::string& program);

// Forgets the record of finished runs for the endpoint, asking first on the
// terminal unless `yes`: exit status 0 when forgotten, 1 when not (refused or
// failed), 2 without a terminal to ask on.
int forget(const std::string& program, bool yes);
