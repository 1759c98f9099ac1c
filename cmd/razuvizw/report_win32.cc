#include "report_win32.h"

#include "command_line.h"
#include "url.h"
#include "wide_win32.h"

void reportToPlayer(std::string_view text, bool isError) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE) {
    std::string line(text);
    line += '\n';
    DWORD written = 0;
    WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }
  if (environmentVariable(L"RAZUVIZ_AGENT_NO_DIALOG")) return;
  MessageBoxW(nullptr, toWide(text).c_str(), L"razuviz",
              MB_OK | MB_SETFOREGROUND | (isError ? MB_ICONERROR : MB_ICONINFORMATION));
}

std::string shownCommandLine(std::wstring_view program, const std::vector<std::wstring>& args) {
  std::vector<std::wstring> shown;
  shown.reserve(args.size());
  // One argument at a time: redactPassword reads a text as one URL.
  for (const std::wstring& arg : args) shown.push_back(toWide(redactPassword(toUTF8(arg))));
  return toUTF8(joinCommandLine(program, shown));
}
