#include "child_process_win32.h"

#include <utility>
#include <vector>

namespace {

Result<platform::UniqueHandle> newKillOnCloseJob() {
  platform::UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return platform::lastSystemError("CreateJobObject");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                               sizeof limits)) {
    return platform::lastSystemError("SetInformationJobObject");
  }
  return job;
}

// For the handles the child inherits. Only the child's ends are made with
// them; the agent's handles stay its own.
SECURITY_ATTRIBUTES inheritedByTheChild() {
  return SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
}

// The pipe of the child's output; only the write end is inheritable.
struct OutputPipe {
  platform::UniqueHandle readEnd;
  platform::UniqueHandle writeEnd;
};

Result<OutputPipe> newOutputPipe() {
  SECURITY_ATTRIBUTES inheritable = inheritedByTheChild();
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
    return platform::lastSystemError("CreatePipe");
  }
  OutputPipe pipe{platform::UniqueHandle(readEnd), platform::UniqueHandle(writeEnd)};
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  return pipe;
}

struct SuspendedProcess {
  platform::UniqueHandle process;
  platform::UniqueHandle thread;
  DWORD id = 0;
};

// Suspended until it is in the job, so that not even its first moment is
// outside it. Its input is NUL, its output and error the pipe's write end.
Result<SuspendedProcess> startSuspended(const std::wstring& program,
                                        const std::wstring& commandLine, HANDLE output) {
  SECURITY_ATTRIBUTES inheritable = inheritedByTheChild();
  platform::UniqueHandle nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         &inheritable, OPEN_EXISTING, 0, nullptr));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul.get();
  startup.hStdOutput = output;
  startup.hStdError = output;
  PROCESS_INFORMATION info{};
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, nullptr,
                      nullptr, &startup, &info)) {
    return platform::lastSystemError("start " + platform::toUTF8(program));
  }
  return SuspendedProcess{platform::UniqueHandle(info.hProcess),
                          platform::UniqueHandle(info.hThread), info.dwProcessId};
}

}  // namespace

Result<ChildProcess> startChild(const std::wstring& program, const std::wstring& commandLine) {
  auto job = newKillOnCloseJob();
  if (!job) return job.error();
  auto pipe = newOutputPipe();
  if (!pipe) return pipe.error();
  auto started = startSuspended(program, commandLine, pipe->writeEnd.get());
  if (!started) return started.error();

  ChildProcess child{std::move(*job), std::move(started->process), std::move(pipe->readEnd),
                     started->id};
  if (!AssignProcessToJobObject(child.job.get(), child.process.get())) {
    Error error = platform::lastSystemError("AssignProcessToJobObject");
    TerminateProcess(child.process.get(), 1);
    return error;
  }
  ResumeThread(started->thread.get());
  // The pipe's write end closes here: the pipe ends when the child's copies do.
  return child;
}

void killChild(const ChildProcess& child, UINT status) {
  TerminateJobObject(child.job.get(), status);
}

DWORD childExitStatus(const ChildProcess& child) {
  DWORD status = 0;
  GetExitCodeProcess(child.process.get(), &status);
  return status;
}
