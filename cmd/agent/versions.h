// Versions as razuviz's releases name them: dotted integers ("0.10.2"),
// compared part by part as numbers, a missing part as 0.
#pragma once

#include <optional>
#include <string_view>

// <0 when a is older than b, 0 when they are the same, >0 when it is newer;
// a "-suffix" after the numbers ("0.2.0-testbuild") is ignored. nullopt when
// either is not such a version ("", "1..2", "v1", a part past 64 bits).
std::optional<int> compareVersions(std::string_view a, std::string_view b);
