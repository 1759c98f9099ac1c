// razuviz.exe started by the agent: no window, its standard output and
// error on one pipe the agent reads, and inside a job object that kills it
// when the agent's last handle to the job closes, so that no razuviz.exe
// goes on uploading after its agent has gone, however the agent ended.
#pragma once

#include <string>

#include "error.h"
#include "platform_win32.h"

struct ChildProcess {
  platform::UniqueHandle job;
  platform::UniqueHandle process;
  platform::UniqueHandle output;  // the read end of the pipe
  DWORD id = 0;
};

Result<ChildProcess> startChild(const std::wstring& program, const std::wstring& commandLine);

// Ends the child (the whole job) with the given status.
void killChild(const ChildProcess& child, UINT status);

// The exit status of an ended child.
DWORD childExitStatus(const ChildProcess& child);
