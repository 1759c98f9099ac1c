// The command-line driver: options, the sync pass, one-shot and watch modes.
#pragma once

#include <string>
#include <vector>

#include "sync_state.h"

// One sync pass: discover the run files under root and sync every account, each batch sent
// by the state's uploader.
void runPass(const std::string& root, const std::string& nickname, SyncState& state);

// The whole program over its arguments (the program's name first); returns
// the exit status. In watch mode it logs "watching <root> every <interval>"
// (watchingMessage in output_lines.h) after the first pass, then returns only
// when watching is impossible (with status 2 after the interval's refusal,
// logged next) or when asked to stop. Asked to stop (SIGTERM or SIGINT; on
// Windows the event stopEventName(its process ID) or a console control event),
// in either mode, it abandons the exchange in progress unnoted, starts no new
// batch, closes the record, logs stoppedMessage() and returns 0.
int runMain(const std::vector<std::string>& args);
