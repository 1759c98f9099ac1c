/*
 * Answers both questions by the exit status of a systemctl --user command, 0 meaning yes.
 */
#include "user_unit_linux.h"

#include "command_posix.h"

bool userManager() {
  return onPath("systemctl") && runCommand({"systemctl", "--user", "show-environment"}).status == 0;
}

bool unitActive(bool manager) {
  return manager &&
         runCommand({"systemctl", "--user", "is-active", "--quiet", "razuviz.service"}).status == 0;
}
