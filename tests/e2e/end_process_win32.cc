// end_process.exe <process id> <status>: ends a process as Task Manager's
// "End task" and taskkill /F do on Windows, with TerminateProcess and the given
// exit status (wine's own taskkill ends it with 0). For the agent's tests.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  auto id = static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10));
  auto status = static_cast<UINT>(std::wcstoul(argv[2], nullptr, 10));
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
  if (process == nullptr) return 1;
  BOOL ended = TerminateProcess(process, status);
  WaitForSingleObject(process, 10'000);
  CloseHandle(process);
  return ended ? 0 : 1;
}
