// How the agent answers the player: the text goes to standard output when the
// agent has one (run from a console with a redirection, or from the tests)
// and into a message box, unless RAZUVIZ_AGENT_NO_DIALOG is set: the
// end-to-end tests set it, since a box waits for a click that nobody gives.
#pragma once

#include <string>
#include <string_view>
#include <vector>

void reportToPlayer(std::string_view text, bool isError);

// The bytes as they are, when there is a standard output; no box.
void writeToStandardOutput(std::string_view text);

// Whether the agent may show a window that waits for the player: not when
// RAZUVIZ_AGENT_NO_DIALOG is set (and not empty).
bool dialogsWanted();

// A command line as the log and the player are shown it, in UTF-8: quoted as
// Windows reads it back, with the password of a URL in any argument as "***"
// (the Run value itself keeps it: razuviz needs it).
std::string shownCommandLine(std::wstring_view program, const std::vector<std::wstring>& args);
