#include "child_process_win32.h"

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

}  // namespace

Result<ChildProcess> startChild(const std::wstring& program, const std::wstring& commandLine) {
  ChildProcess child;
  auto job = newKillOnCloseJob();
  if (!job) return job.error();
  child.job = std::move(*job);

  // Only the child's ends are inheritable; the agent's handles stay its own.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
    return platform::lastSystemError("CreatePipe");
  }
  child.output = platform::UniqueHandle(readEnd);
  platform::UniqueHandle childWrite(writeEnd);
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  platform::UniqueHandle nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         &inheritable, OPEN_EXISTING, 0, nullptr));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul.get();
  startup.hStdOutput = childWrite.get();
  startup.hStdError = childWrite.get();
  PROCESS_INFORMATION info{};
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');
  // Suspended until it is in the job, so that not even its first moment is
  // outside it.
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, nullptr,
                      nullptr, &startup, &info)) {
    return platform::lastSystemError("start " + platform::toUTF8(program));
  }
  child.process = platform::UniqueHandle(info.hProcess);
  platform::UniqueHandle thread(info.hThread);
  child.id = info.dwProcessId;
  if (!AssignProcessToJobObject(child.job.get(), child.process.get())) {
    Error error = platform::lastSystemError("AssignProcessToJobObject");
    TerminateProcess(child.process.get(), 1);
    return error;
  }
  ResumeThread(thread.get());
  // childWrite closes here: the pipe ends when the child's copies do.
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
