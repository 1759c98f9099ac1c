// Whether this razuvizw.exe may be started at log-on from where it is: not
// from a folder Windows empties by itself (see cleaned_folder.h).
#pragma once

#include <string>

#include "cleaned_folder.h"

struct StartPlace {
  CleanedBy cleanedBy = CleanedBy::kNothing;
  std::string text;  // what the player is told; empty for a folder that stays
};

StartPlace startPlace();
