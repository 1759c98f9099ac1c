// The command-line driver: options, the sync pass, one-shot and watch modes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sync_state.h"
#include "upload.h"

// One sync pass: discover the run files under root and sync every account.
void runPass(const std::string& root, const Endpoint& endpoint, const std::string& nickname,
             SyncState& state);

// The whole program over its arguments (the program's name first); returns
// the exit status. In watch mode it returns only when watching is impossible.
int runMain(const std::vector<std::string>& args);

// Whether a log message (without its time) is the one that begins watch mode,
// "watching <root> every <interval>": from then on razuviz ends only when
// it is ended.
bool isWatchingMessage(std::string_view message);
