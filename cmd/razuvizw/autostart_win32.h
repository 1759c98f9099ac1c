// Start at log-on for the current user: the value "razuviz" under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Run holds the agent's
// command line. No administrator rights are needed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

// Their errors are in the player's words: "razuviz could not be set to start
// at log-on: ..." and "razuviz could not be removed from log-on: ...".
Status registerAutostart(const std::wstring& commandLine);
// Nothing registered is not an error. Task Manager's mark of it goes too.
Status unregisterAutostart();

// Whether Task Manager's "Startup apps" page turned the start at log-on off
// (the value "razuviz" under HKCU\...\Explorer\StartupApproved\Run): Windows
// then skips the Run value at log-on.
bool startupTurnedOff();
// Removes that mark: the Run value counts again.
Status clearStartupApproval();

// The log's lines for the two, with the command line as shownCommandLine makes it.
std::string registeredLine(std::wstring_view program, const std::vector<std::wstring>& options);
inline constexpr std::string_view kUnregisteredLine = "agent: no longer starts at log-on";

// The registered command line read back: the agent's path and the options;
// nullopt when nothing is registered.
struct Registration {
  std::wstring program;
  std::vector<std::wstring> options;
};
std::optional<Registration> registration();
