// Compiled with the agent's include path only, this must fail: the agent
// reads razuviz's lines and options through the contract
// (cmd/razuviz/contract), never through the program's own units, which would
// bring the sync pass, the HTTP client, libcurl and SQLite into it. The
// `agent_layering` test builds it and expects the compiler to say that it
// found no such header.
#include "driver.h"
