// Command lines as Windows programs read them (CommandLineToArgvW and the C
// runtime's rules): the agent keeps the player's options in one string, in
// the Run key, and hands them to razuviz.exe in another.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// One argument after the program name, quoted only when it must be, so that
// CommandLineToArgvW gives it back unchanged: spaces, tabs, quotes, an empty
// argument and backslashes before a quote all survive.
std::wstring quoteArgument(std::wstring_view arg);

// The program path in quotes (its own rules: no escapes; a path holds no '"'),
// then each argument quoted as needed, one space apart.
std::wstring joinCommandLine(std::wstring_view program, const std::vector<std::wstring>& args);
