// An environment for the code that reads variables through an EnvLookup: a
// map from name to value, where a name it lacks is unset.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "env.h"

using Env = std::map<std::string, std::string>;

// The lookup reads `env` while it is used: the map must outlive it.
inline EnvLookup lookupIn(const Env& env) {
  return [&env](const std::string& name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}
