// Start at log-on for the current user: the value "razuviz" under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Run holds the agent's
// command line. No administrator rights are needed.
#pragma once

#include <optional>
#include <string>

#include "error.h"

Status registerAutostart(const std::wstring& commandLine);
// Nothing registered is not an error.
Status unregisterAutostart();
std::optional<std::wstring> registeredAutostart();
