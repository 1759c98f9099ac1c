#include "report_win32.h"

#include "platform.h"
#include "platform_win32.h"
#include "url.h"
#include "windows_arguments.h"

namespace {

// The console the command was typed in, once answerInConsole found one.
HANDLE consoleOutput = nullptr;

// Standard output when it leads somewhere other than a console: a file or a pipe.
HANDLE redirectedOutput() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return nullptr;
  return GetFileType(out) == FILE_TYPE_CHAR ? nullptr : out;
}

}  // namespace

void answerInConsole() {
  // A double-click leaves no console to attach to. Access denied: the program
  // has one already (wine hands a console's own to the programs it starts).
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) return;
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return;
  consoleOutput = out;
  // The prompt is back already: the answer begins on a line of its own.
  if (redirectedOutput() == nullptr) writeToStandardOutput("\n");
}

void writeToStandardOutput(std::string_view text) {
  if (HANDLE out = redirectedOutput(); out != nullptr) {
    DWORD written = 0;
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  if (consoleOutput == nullptr) return;
  // In the console's own characters, whatever its code page.
  std::wstring wide = platform::toWide(text);
  DWORD written = 0;
  WriteConsoleW(consoleOutput, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

namespace {

void tellPlayer(std::string_view text, UINT icon) {
  writeToStandardOutput(std::string(text) + "\n");
  if (consoleOutput != nullptr || !dialogsWanted()) return;
  MessageBoxW(nullptr, platform::toWide(text).c_str(), L"razuviz", MB_OK | MB_SETFOREGROUND | icon);
}

}  // namespace

void reportToPlayer(std::string_view text, bool isError) {
  tellPlayer(text, isError ? MB_ICONERROR : MB_ICONINFORMATION);
}

void warnPlayer(std::string_view text) { tellPlayer(text, MB_ICONWARNING); }

bool dialogsWanted() { return platform::getEnv("RAZUVIZ_AGENT_NO_DIALOG").value_or("").empty(); }

bool askPlayer(std::string_view text) {
  if (!dialogsWanted()) {
    writeToStandardOutput(std::string(text) + "\n");
    return platform::getEnv("RAZUVIZ_AGENT_ANSWER").value_or("") == "yes";
  }
  int answer = MessageBoxW(nullptr, platform::toWide(text).c_str(), L"razuviz",
                           MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION | MB_SETFOREGROUND);
  return answer == IDYES;
}

std::string shownCommandLine(std::wstring_view program, const std::vector<std::wstring>& args) {
  std::vector<std::wstring> shown;
  shown.reserve(args.size());
  // One argument at a time: redactPassword reads a text as one URL.
  for (const std::wstring& arg : args) {
    shown.push_back(platform::toWide(redactPassword(platform::toUTF8(arg))));
  }
  return platform::toUTF8(joinCommandLine(program, shown));
}
