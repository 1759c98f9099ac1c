// Whether a Windows test runs under wine, which differs from Windows in a few
// places that the tests name where they meet them.
#pragma once

#include <windows.h>

inline bool runsUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}
