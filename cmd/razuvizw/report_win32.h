// How -install, -uninstall and -status answer the player: the text goes to
// standard output when the agent has one (run from a console with a
// redirection, or from the tests) and into a message box, unless
// RAZUVIZ_AGENT_NO_DIALOG is set: the end-to-end tests set it, since a box
// waits for a click that nobody gives.
#pragma once

#include <string_view>

void reportToPlayer(std::string_view text, bool isError);
