// razuviz-watch --status, for the player; doc/manual.md says what it shows
// ("Day to day: razuviz-watch and the unit"): that is its one description.
#pragma once

#include <string>

// The state of the razuviz at `program`: exit status 0 when it runs, 3 when
// not (as systemctl is-active).
int showStatus(const std::string& program);
