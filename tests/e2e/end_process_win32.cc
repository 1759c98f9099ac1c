// end_process.exe <process id> <status>: ends a process as Task Manager's
// "End task" and taskkill /F do on Windows, with TerminateProcess and the given
// exit status (wine's own taskkill ends it with 0). For the agent's tests.
// end_process.exe stop <text>: asks every razuviz.exe whose command line holds
// <text> to stop, as an agent does: it sets the event Local\razuviz-stop-<pid>
// that razuviz made, and prints the process IDs. Status 1 when none was asked.
#include <windows.h>
// After windows.h, which they build on.
#include <tlhelp32.h>
#include <winternl.h>

#include <cwchar>
#include <string>
#include <string_view>

namespace {

int endProcess(DWORD id, UINT status) {
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
  if (process == nullptr) return 1;
  BOOL ended = TerminateProcess(process, status);
  WaitForSingleObject(process, 10'000);
  CloseHandle(process);
  return ended ? 0 : 1;
}

using QueryProcess = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);

// Another process's command line, read from its process parameters.
std::wstring commandLineOf(DWORD id) {
  // Through a pointer to a function of no arguments, the type such casts are meant to use.
  auto query = reinterpret_cast<QueryProcess>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id);
  if (query == nullptr || process == nullptr) return {};
  std::wstring line;
  PROCESS_BASIC_INFORMATION basic{};
  PEB peb{};
  RTL_USER_PROCESS_PARAMETERS parameters{};
  if (query(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) == 0 &&
      ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, nullptr) &&
      ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof parameters, nullptr)) {
    line.resize(parameters.CommandLine.Length / sizeof(wchar_t));
    if (!ReadProcessMemory(process, parameters.CommandLine.Buffer, line.data(),
                           parameters.CommandLine.Length, nullptr)) {
      line.clear();
    }
  }
  CloseHandle(process);
  return line;
}

bool setStopEvent(DWORD id) {
  std::wstring name = L"Local\\razuviz-stop-" + std::to_wstring(id);
  HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str());
  if (event == nullptr) return false;
  BOOL set = SetEvent(event);
  CloseHandle(event);
  return set != FALSE;
}

int stopMatching(std::wstring_view text) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 1;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  int asked = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (_wcsicmp(entry.szExeFile, L"razuviz.exe") != 0) continue;
    if (commandLineOf(entry.th32ProcessID).find(text) == std::wstring::npos) continue;
    if (!setStopEvent(entry.th32ProcessID)) continue;
    std::wprintf(L"%lu\n", entry.th32ProcessID);
    ++asked;
  }
  CloseHandle(snapshot);
  return asked > 0 ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  if (std::wstring_view(argv[1]) == L"stop") return stopMatching(argv[2]);
  auto id = static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10));
  auto status = static_cast<UINT>(std::wcstoul(argv[2], nullptr, 10));
  return endProcess(id, status);
}
