// Start at log-on for the current user: the value "razuviz" under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Run holds the agent's
// command line. No administrator rights are needed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "error.h"

Status registerAutostart(const std::wstring& commandLine);
// Nothing registered is not an error.
Status unregisterAutostart();
std::optional<std::wstring> registeredAutostart();

// The registered command line read back: the agent's path and the options;
// nullopt when nothing is registered.
struct Registration {
  std::wstring program;
  std::vector<std::wstring> options;
};
std::optional<Registration> registration();
