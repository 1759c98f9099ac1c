#include "supervisor_win32.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "child_process_win32.h"
#include "command_line.h"
#include "format.h"
#include "line_splitter.h"
#include "restart_policy.h"

namespace {

// razuviz's lines are short; a longer one is cut so memory stays bounded.
constexpr size_t kMaxLine = size_t{64} * 1024;

// Copies the child's output into the log line by line until the pipe ends.
void copyOutput(HANDLE output, AgentLog& log) {
  LineSplitter lines(kMaxLine, [&log](std::string_view line) { log.writeLines(line); });
  char buffer[16 * 1024];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(output, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
    lines.feed(std::string_view(buffer, got));
  }
  lines.finish();
}

std::string statusText(DWORD status) {
  // Crashes and kills show as NTSTATUS codes, which read better in hex.
  if (status <= 255) return format("%d", status);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(status));
  return format("%d (%s)", status, hex);
}

Duration since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              start)
      .count();
}

}  // namespace

int superviseRazuviz(AgentLog& log, HANDLE stopEvent, const std::vector<std::wstring>& options) {
  std::wstring program = folderOf(modulePath()) + L"\\razuviz.exe";
  std::vector<std::wstring> args{L"-watch"};
  args.insert(args.end(), options.begin(), options.end());
  std::wstring commandLine = joinCommandLine(program, args);
  RestartBackoff backoff;
  for (;;) {
    auto child = startChild(program, commandLine);
    if (!child) {
      log.event(format("agent: cannot start razuviz.exe: %s", child.error().message()));
      return 1;
    }
    log.event(format("agent: started %s (process %d)", toUTF8(commandLine), child->id));
    auto started = std::chrono::steady_clock::now();
    std::thread reader(copyOutput, child->output.get(), std::ref(log));

    HANDLE waitFor[] = {child->process.get(), stopEvent};
    DWORD woke = WaitForMultipleObjects(2, waitFor, FALSE, INFINITE);
    if (woke != WAIT_OBJECT_0) {
      killChild(*child, 1);
      WaitForSingleObject(child->process.get(), 10'000);
      reader.join();
      log.event("agent: stopped");
      return 0;
    }
    reader.join();
    DWORD status = childExitStatus(*child);
    if (isConfigurationFault(status)) {
      log.event(
          format("agent: razuviz.exe exited with status %s: its options or save folder "
                 "need fixing (see the line before); not starting it again",
                 statusText(status)));
      return static_cast<int>(status);
    }
    Duration pause = backoff.next(since(started));
    log.event(format("agent: razuviz.exe exited with status %s; starting it again in %s",
                     statusText(status), formatDuration(pause)));
    if (WaitForSingleObject(stopEvent, static_cast<DWORD>(pause / kMillisecond)) == WAIT_OBJECT_0) {
      log.event("agent: stopped");
      return 0;
    }
  }
}
