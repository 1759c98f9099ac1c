#include <algorithm>
#include <atomic>
#include <cwchar>
#include <utility>
#include <vector>

#include "child_process.h"
#include "handoff.h"
#include "windows_arguments.h"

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

// A name of this process's own for the pipe of a child's output.
std::wstring newPipeName() {
  static std::atomic<unsigned> made{0};
  return L"\\\\.\\pipe\\razuviz-agent-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(made++);
}

}  // namespace

// A named pipe, not an anonymous one: only a named pipe's end can be read with
// a timeout (an overlapped read, waited for). The child gets the write end,
// which is the only inheritable one.
struct ChildProcess::Pipe {
  platform::UniqueHandle readEnd;
  platform::UniqueHandle done;  // manual reset: the read in flight completed
  OVERLAPPED overlapped{};
  bool reading = false;  // a read is in flight
  bool ended = false;
  char buffer[64 * 1024];

  Pipe() = default;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  // The system writes into `buffer` until a read in flight is over.
  ~Pipe() {
    if (!reading) return;
    CancelIoEx(readEnd.get(), &overlapped);
    DWORD got = 0;
    GetOverlappedResult(readEnd.get(), &overlapped, &got, TRUE);
  }

  static Result<std::unique_ptr<Pipe>> over(platform::UniqueHandle readEnd);
  Status startRead();
  Result<Output> finishRead();
};

namespace {

// The pipe of the child's output: the read end ours, the write end the
// child's, the only inheritable one.
struct OutputPipe {
  platform::UniqueHandle readEnd;
  platform::UniqueHandle writeEnd;
};

Result<OutputPipe> newOutputPipe() {
  std::wstring name = newPipeName();
  platform::UniqueHandle readEnd(CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 64 * 1024, 0, nullptr));
  if (!readEnd) return platform::lastSystemError("CreateNamedPipe");
  SECURITY_ATTRIBUTES inheritable = inheritedByTheChild();
  platform::UniqueHandle writeEnd(
      CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, 0, nullptr));
  if (!writeEnd) return platform::lastSystemError("open the output pipe");
  return OutputPipe{std::move(readEnd), std::move(writeEnd)};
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
  for (const auto& [utf8Name, value] : variables) {
    std::wstring name = platform::toWide(utf8Name);
    std::erase_if(entries, [&name](const std::wstring& entry) {
      return compareNames(entryName(entry), name) == 0;
    });
    entries.push_back(name + L"=" + platform::toWide(value));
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

// The program's path and its command line, as CreateProcessW takes them.
struct Launch {
  std::wstring program;
  std::wstring commandLine;
};

Launch launchOf(const std::vector<std::string>& command) {
  std::vector<std::wstring> args;
  for (size_t at = 1; at < command.size(); ++at) args.push_back(platform::toWide(command[at]));
  std::wstring program = platform::toWide(command.empty() ? std::string() : command[0]);
  return {program, joinCommandLine(program, args)};
}

constexpr DWORD milliseconds(Duration d) {
  return static_cast<DWORD>(std::clamp(d, Duration::zero(), kMinute) / kMillisecond);
}

}  // namespace

Result<ChildProcess> ChildProcess::start(const std::vector<std::string>& command,
                                         const std::vector<ChildVariable>& variables) {
  auto job = newKillOnCloseJob();
  if (!job) return job.error();
  auto pipe = newOutputPipe();
  if (!pipe) return pipe.error();
  auto output = Pipe::over(std::move(pipe->readEnd));
  if (!output) return output.error();
  Launch launch = launchOf(command);
  auto started =
      startSuspended(launch.program, launch.commandLine, pipe->writeEnd.get(), variables);
  if (!started) return started.error();

  ChildProcess child(std::move(*job), std::move(started->process), std::move(*output), started->id);
  if (!AssignProcessToJobObject(child.job_.get(), child.process_.get())) {
    Error error = platform::lastSystemError("AssignProcessToJobObject");
    TerminateProcess(child.process_.get(), 1);
    return error;
  }
  ResumeThread(started->thread.get());
  // The pipe's write end closes here: the pipe ends when the child's copies do.
  return child;
}

ChildProcess::ChildProcess(platform::UniqueHandle job, platform::UniqueHandle process,
                           std::unique_ptr<Pipe> output, DWORD id)
    : job_(std::move(job)), process_(std::move(process)), output_(std::move(output)), id_(id) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept = default;

ChildProcess::~ChildProcess() = default;

Result<std::unique_ptr<ChildProcess::Pipe>> ChildProcess::Pipe::over(
    platform::UniqueHandle readEnd) {
  auto pipe = std::make_unique<Pipe>();
  pipe->readEnd = std::move(readEnd);
  pipe->done = platform::UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!pipe->done) return platform::lastSystemError("CreateEvent");
  return pipe;
}

Status ChildProcess::Pipe::startRead() {
  ResetEvent(done.get());
  overlapped = OVERLAPPED{};
  overlapped.hEvent = done.get();
  // Done at once or in flight, the event is set when it is over.
  if (ReadFile(readEnd.get(), buffer, sizeof buffer, nullptr, &overlapped) ||
      GetLastError() == ERROR_IO_PENDING) {
    reading = true;
    return {};
  }
  if (GetLastError() == ERROR_BROKEN_PIPE) {
    ended = true;
    return {};
  }
  return platform::lastSystemError("read");
}

Result<ChildProcess::Output> ChildProcess::Pipe::finishRead() {
  reading = false;
  DWORD got = 0;
  if (GetOverlappedResult(readEnd.get(), &overlapped, &got, FALSE)) {
    return Output{std::string(buffer, got), false};
  }
  ended = true;
  if (GetLastError() == ERROR_BROKEN_PIPE) return Output{"", true};
  // Nothing more can be read: the child must not block on a full pipe meanwhile.
  Error error = platform::lastSystemError("read");
  readEnd.reset();
  return error;
}

Result<ChildProcess::Output> ChildProcess::read(Duration timeout, bool /*wakeOnStop*/) {
  Pipe& pipe = *output_;
  if (!pipe.ended && !pipe.reading) {
    if (Status started = pipe.startRead(); !started) return started.error();
  }
  if (pipe.ended) return Output{"", true};
  if (WaitForSingleObject(pipe.done.get(), milliseconds(timeout)) != WAIT_OBJECT_0) {
    return Output{};
  }
  return pipe.finishRead();
}

void ChildProcess::askToStop() {
  // razuviz makes its event as it starts; one that has not yet gets this one, set.
  std::wstring name = platform::toWide(stopEventName(id_));
  platform::UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
  if (event) SetEvent(event.get());
}

void ChildProcess::end() { TerminateJobObject(job_.get(), 1); }

bool ChildProcess::stop(Duration grace) {
  askToStop();
  bool ended = WaitForSingleObject(process_.get(), milliseconds(grace)) == WAIT_OBJECT_0;
  // Whatever is left of the job: all of it when razuviz did not stop.
  end();
  return ended;
}

uint32_t ChildProcess::wait() {
  WaitForSingleObject(process_.get(), INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process_.get(), &status);
  return status;
}

int64_t ChildProcess::id() const { return id_; }
