// The time of one of razuviz's log lines on the agent's scale (LocalSeconds),
// for tests that script lines and clock ticks at times of their choosing. The
// agent reads a line's time inside AgentState::see.
#pragma once

#include <optional>
#include <string_view>

#include "local_time.h"

// A log line's time; nullopt for a line without one or with a date that does not exist.
std::optional<LocalSeconds> logLineTime(std::string_view line);
