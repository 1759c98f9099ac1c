// Reading the environment through a function that tests can replace.
#pragma once

#include <functional>
#include <optional>
#include <string>

// A variable's value, or nullopt when it is unset; callers treat empty like unset.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
