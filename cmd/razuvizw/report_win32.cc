#include "report_win32.h"

#include <string>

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
