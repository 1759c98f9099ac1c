// The platform layer's Windows-only part, for the Windows code around it (the
// agent and its test tools), which hands UTF-16 and handles to the system
// itself: text conversion, handles that close themselves, the executable's
// path and the system's error texts. platform.h stays the portable interface.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "error.h"

namespace platform {

// UTF-8 and UTF-16 for the wide system calls: invalid UTF-8 and unpaired
// surrogates (which NTFS names may hold) become U+FFFD.
std::wstring toWide(std::string_view text);
std::string toUTF8(std::wstring_view wide);

// A kernel handle closed when it goes out of scope. INVALID_HANDLE_VALUE,
// which some calls give for a failure, is held as no handle.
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

// The full path of the running executable; empty when the system cannot say.
std::wstring modulePath();

// systemError(what, GetLastError()). The code is read once `what` is made, so
// that making it cannot change the code.
Error lastSystemError(std::string_view what);

}  // namespace platform
