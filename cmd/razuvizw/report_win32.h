// How the agent answers the player. A command typed in a Command Prompt
// answers in that console (answerInConsole); otherwise the text goes to
// standard output when the agent has one (a redirection, the setup, the
// tests) and into a message box, unless RAZUVIZ_AGENT_NO_DIALOG is set: the
// end-to-end tests set it, since a box waits for a click that nobody gives.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// For a command (-status, -version, ...): when the agent was started from a
// console, its answers go there and no box is shown. razuvizw.exe is a
// windowless program, so an interactive Command Prompt does not wait for it:
// the prompt comes back at once and the answer is written below it (a line
// feed first, so that it begins on a line of its own); Enter gives a new
// prompt. A batch file and "cmd /c" wait for it, as for any program. Never for
// the agent itself, which must outlive the console.
void answerInConsole();

void reportToPlayer(std::string_view text, bool isError);
// As reportToPlayer, with a warning's icon: done, but with a caveat.
void warnPlayer(std::string_view text);

// The bytes as they are, when there is a standard output or a console; no box.
void writeToStandardOutput(std::string_view text);

// Whether the agent may show a window that waits for the player: not when
// RAZUVIZ_AGENT_NO_DIALOG is set (and not empty).
bool dialogsWanted();

// A Yes/No question, No the default; true for Yes. Without dialogs the text
// is written to standard output instead and the answer is
// RAZUVIZ_AGENT_ANSWER's ("yes" for Yes; anything else, or nothing, is No).
bool askPlayer(std::string_view text);

// A command line as the log and the player are shown it, in UTF-8: quoted as
// Windows reads it back, with the password of a URL in any argument as "***"
// (the Run value itself keeps it: razuviz needs it).
std::string shownCommandLine(std::wstring_view program, const std::vector<std::wstring>& args);
