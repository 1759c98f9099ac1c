#include "supervisor_win32.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "child_process_win32.h"
#include "command_line.h"
#include "format.h"
#include "line_splitter.h"
#include "report_win32.h"
#include "restart_policy.h"

namespace {

// razuviz's lines are short; a longer one is cut so memory stays bounded.
constexpr size_t kMaxLine = size_t{64} * 1024;

// Copies the child's output into the log line by line until the pipe ends,
// watching it for a refusal.
void copyOutput(HANDLE output, AgentLog& log, OutputWatch& watch) {
  LineSplitter lines(kMaxLine, [&](std::string_view line) {
    watch.see(line);
    log.writeLines(line);
  });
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

// The line that says why the agent does not start razuviz.exe again.
std::string stopLine(ExitVerdict verdict, DWORD status, const OutputWatch& output) {
  if (verdict == ExitVerdict::kConfigurationFault) {
    return format(
        "agent: razuviz.exe exited with status %s and is not started again until its options are "
        "fixed (razuvizw.exe -install ...): %s",
        statusText(status), output.refusal());
  }
  return format("agent: razuviz.exe exited with status %s after %s; not starting it again",
                statusText(status),
                output.showedHelp() ? "its usage listing (-h asks for help only)"
                                    : "a single pass (-watch=false)");
}

Duration since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              start)
      .count();
}

}  // namespace

std::wstring razuvizPath() { return folderOf(modulePath()) + L"\\razuviz.exe"; }

int superviseRazuviz(AgentLog& log, HANDLE stopEvent, const std::vector<std::wstring>& args) {
  std::wstring program = razuvizPath();
  std::wstring commandLine = joinCommandLine(program, args);
  std::string shown = shownCommandLine(program, args);
  RestartBackoff backoff;
  for (;;) {
    auto child = startChild(program, commandLine);
    if (!child) {
      log.event(format("agent: cannot start razuviz.exe: %s", child.error().message()));
      return 1;
    }
    log.event(format("agent: started %s (process %d)", shown, child->id));
    auto started = std::chrono::steady_clock::now();
    OutputWatch output;
    std::thread reader(copyOutput, child->output.get(), std::ref(log), std::ref(output));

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
    ExitVerdict verdict = judgeExit(status, output);
    if (verdict != ExitVerdict::kRestart) {
      log.event(stopLine(verdict, status, output));
      return verdict == ExitVerdict::kConfigurationFault ? static_cast<int>(status) : 0;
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
