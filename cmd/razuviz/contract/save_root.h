// Where the game keeps its data on this machine: the default save root.
#pragma once

#include <string>
#include <vector>

#include "env.h"
#include "paths.h"

// The default save root from this process's environment, for this system's paths.
std::string defaultSaveRoot();

// The default save root: empty when the home directory (the variable
// `homeVariable`) is unknown, whatever else is set; else $APPDATA/Brindlemoor.
// Else, with Windows paths, <home>/AppData/Roaming/Brindlemoor. With POSIX
// paths the game runs under Proton or Wine, so its folder lies in a Windows
// prefix: the newest save folder of the Proton prefixes of the Steam libraries
// (see newestProtonSaveRoot), else the one in the Wine prefix ($WINEPREFIX,
// then <home>/.wine) under the user's name ($USER, else $LOGNAME), else
// <home>/AppData/Roaming/Brindlemoor.
std::string defaultSaveRootFrom(PathStyle style, const std::string& homeVariable,
                                const EnvLookup& getEnv);

// The Steam libraries of a home, each once, by its real path, in search order:
// the roots <home>/.steam/steam, <home>/.local/share/Steam and Flatpak's
// <home>/.var/app/com.valvesoftware.Steam/.local/share/Steam, each followed by
// the further libraries its steamapps/libraryfolders.vdf lists, in the file's
// order. A library that is missing is left out; a list that cannot be read
// (damaged, too large, too deeply nested) adds nothing.
std::vector<std::string> steamLibraries(const std::string& home);

// Of the folders steamapps/compatdata/*/pfx/drive_c/users/steamuser/AppData/Roaming/Brindlemoor
// in the libraries, the one whose "steam" folder changed last; one without a
// "steam" folder counts as the oldest. Ties go to the first in the libraries'
// order, and within a library to the ascending byte order of the compatdata
// names (every name: the game may be a non-Steam shortcut). Empty when none.
std::string newestProtonSaveRoot(const std::vector<std::string>& libraries);
