// razuviz.exe started by the agent: no window, its standard output and
// error on one pipe the agent reads, the agent's environment with a few
// variables of its own, and inside a job object that kills it when the
// agent's last handle to the job closes, so that no razuviz.exe goes on
// uploading after its agent has gone, however the agent ended.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "error.h"
#include "platform_win32.h"

struct ChildProcess {
  platform::UniqueHandle job;
  platform::UniqueHandle process;
  platform::UniqueHandle output;  // the read end of the pipe
  DWORD id = 0;
};

// A variable set in the child's environment over the agent's own: name, value.
using ChildVariable = std::pair<std::wstring, std::wstring>;

Result<ChildProcess> startChild(const std::wstring& program, const std::wstring& commandLine,
                                const std::vector<ChildVariable>& variables = {});

// How long a child asked to stop has before it is ended.
inline constexpr DWORD kChildStopMilliseconds = 10'000;

// Asks the child to stop as razuviz asks to be (its event stopEventName(its
// process ID), set), waits up to `milliseconds` for it to end, and then ends
// the whole job (status 1). Whether it ended by itself in time.
bool stopChild(const ChildProcess& child, DWORD milliseconds = kChildStopMilliseconds);

// The exit status of an ended child.
DWORD childExitStatus(const ChildProcess& child);
