// What razuviz-watch makes of the arguments it is to start razuviz with.
#pragma once

#include <string>
#include <vector>

// Whether razuviz started with `args` (the program first) watches the default
// save folder, which it looks for at its start (defaultSaveRoot), rather than
// one that -save-root names. Read by razuviz's own option parser.
bool takesDefaultSaveRoot(const std::vector<std::string>& args);
