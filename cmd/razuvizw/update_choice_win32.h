// Where the agent's updates go and whether it installs them by itself.
//
// The player's choice ("Install updates automatically" in the icon's menu) is
// the DWORD value "InstallUpdates" under HKCU\Software\razuviz, 0 for off;
// without it, updates are installed. It is a value of its own rather than an
// option in the Run value: that one holds razuviz.exe's options, and it is
// not there at all while the agent does not start at log-on. The setup leaves
// it as it is on an upgrade; its uninstaller removes it.
#pragma once

#include <string>

#include "error.h"

bool installsUpdatesAutomatically();
Status setInstallsUpdatesAutomatically(bool on);

// Whether this razuvizw.exe is the copy the setup installed: it runs from the
// setup's folder (razuviz's InstallLocation in "Installed apps", else
// %LOCALAPPDATA%\Programs\razuviz). A copy from the zip is only offered updates.
bool isSetupCopy();

// %LOCALAPPDATA%\razuviz\updates, made when missing; empty without LOCALAPPDATA.
std::wstring updatesFolder();
