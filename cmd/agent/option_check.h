// -install's check of the player's options, before anything is registered:
// razuviz's own start check of them (start_check.h), as the agent will run them
// (in watch mode), so that what razuviz would refuse -install refuses at once,
// and the endpoint too, which razuviz would take as an exchange that failed.
#pragma once

#include <string>
#include <vector>

#include "start_check.h"

using OptionCheck = StartCheck;

// `program` is razuviz.exe's path (the usage listing names it); `options` are
// the player's, without the -watch that the agent puts in front.
OptionCheck checkWatchOptions(const std::string& program, const std::vector<std::string>& options);
