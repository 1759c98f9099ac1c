// The agent's small Windows toolkit: UTF-16 <-> UTF-8, handles that close
// themselves, the agent's own path and variables. Everything the agent hands
// to Windows goes through the wide (UTF-16) functions, so non-ASCII user
// names, profile folders and options survive.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform.h"

using platform::toUTF8;
using platform::toWide;

// A kernel handle closed when it goes out of scope.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : h_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      reset();
      h_ = other.release();
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void reset() {
    if (h_ != nullptr) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

// The full path of the running executable.
std::wstring modulePath();

// The folder part of a path ("C:\a\b.exe" -> "C:\a").
std::wstring folderOf(std::wstring_view path);

// A variable's value; unset or empty gives nullopt.
std::optional<std::wstring> environmentVariable(const wchar_t* name);

// "<what>: <system message>" for GetLastError's code.
std::string lastErrorText(std::string_view what);
std::string errorText(std::string_view what, DWORD code);
