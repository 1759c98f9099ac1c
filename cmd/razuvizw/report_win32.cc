#include "report_win32.h"

#include "command_line.h"
#include "platform.h"
#include "platform_win32.h"
#include "url.h"

void writeToStandardOutput(std::string_view text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void reportToPlayer(std::string_view text, bool isError) {
  writeToStandardOutput(std::string(text) + "\n");
  if (!dialogsWanted()) return;
  MessageBoxW(nullptr, platform::toWide(text).c_str(), L"razuviz",
              MB_OK | MB_SETFOREGROUND | (isError ? MB_ICONERROR : MB_ICONINFORMATION));
}

bool dialogsWanted() { return platform::getEnv("RAZUVIZ_AGENT_NO_DIALOG").value_or("").empty(); }

std::string shownCommandLine(std::wstring_view program, const std::vector<std::wstring>& args) {
  std::vector<std::wstring> shown;
  shown.reserve(args.size());
  // One argument at a time: redactPassword reads a text as one URL.
  for (const std::wstring& arg : args) {
    shown.push_back(platform::toWide(redactPassword(platform::toUTF8(arg))));
  }
  return platform::toUTF8(joinCommandLine(program, shown));
}
