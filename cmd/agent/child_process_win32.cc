#include "child_process_win32.h"

#include <algorithm>
#include <cwchar>
#include <utility>
#include <vector>

#include "handoff.h"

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

// The name of an environment entry "name=value"; the entries of the drives'
// folders ("=C:=C:\\games") begin with their "=".
std::wstring_view entryName(std::wstring_view entry) {
  return entry.substr(0, entry.find(L'=', 1));
}

// Windows compares variable names regardless of case, and wants the block sorted so.
int compareNames(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) -
         CSTR_EQUAL;
}

std::vector<std::wstring> agentEnvironment() {
  std::vector<std::wstring> entries;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return entries;
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    entries.emplace_back(entry);
  }
  FreeEnvironmentStringsW(block);
  return entries;
}

// The agent's environment with `variables` set over it, as CreateProcessW
// takes it with CREATE_UNICODE_ENVIRONMENT: "name=value\0" each, sorted by
// name, then one more NUL.
std::vector<wchar_t> environmentBlock(const std::vector<ChildVariable>& variables) {
  std::vector<std::wstring> entries = agentEnvironment();
  for (const ChildVariable& variable : variables) {
    std::erase_if(entries, [&variable](const std::wstring& entry) {
      return compareNames(entryName(entry), variable.first) == 0;
    });
    entries.push_back(variable.first + L"=" + variable.second);
  }
  std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    return compareNames(entryName(a), entryName(b)) < 0;
  });
  std::vector<wchar_t> block;
  for (const std::wstring& entry : entries) {
    block.insert(block.end(), entry.begin(), entry.end());
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

struct SuspendedProcess {
  platform::UniqueHandle process;
  platform::UniqueHandle thread;
  DWORD id = 0;
};

// Suspended until it is in the job, so that not even its first moment is
// outside it. Its input is NUL, its output and error the pipe's write end.
Result<SuspendedProcess> startSuspended(const std::wstring& program,
                                        const std::wstring& commandLine, HANDLE output,
                                        const std::vector<ChildVariable>& variables) {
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
  std::vector<wchar_t> environment;
  if (!variables.empty()) environment = environmentBlock(variables);
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT,
                      environment.empty() ? nullptr : environment.data(), nullptr, &startup,
                      &info)) {
    return platform::lastSystemError("start " + platform::toUTF8(program));
  }
  return SuspendedProcess{platform::UniqueHandle(info.hProcess),
                          platform::UniqueHandle(info.hThread), info.dwProcessId};
}

}  // namespace

Result<ChildProcess> startChild(const std::wstring& program, const std::wstring& commandLine,
                                const std::vector<ChildVariable>& variables) {
  auto job = newKillOnCloseJob();
  if (!job) return job.error();
  auto pipe = newOutputPipe();
  if (!pipe) return pipe.error();
  auto started = startSuspended(program, commandLine, pipe->writeEnd.get(), variables);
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

bool stopChild(const ChildProcess& child, DWORD milliseconds) {
  // razuviz makes its event as it starts; one that has not yet gets this one, set.
  std::wstring name = platform::toWide(stopEventName(child.id));
  platform::UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
  if (event) SetEvent(event.get());
  bool ended = WaitForSingleObject(child.process.get(), milliseconds) == WAIT_OBJECT_0;
  // Whatever is left of the job: all of it when razuviz did not stop.
  TerminateJobObject(child.job.get(), 1);
  return ended;
}

DWORD childExitStatus(const ChildProcess& child) {
  DWORD status = 0;
  GetExitCodeProcess(child.process.get(), &status);
  return status;
}
