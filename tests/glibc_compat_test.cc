// The static build's stand-ins for glibc's _dl_find_object and arc4random
// (packaging/linux/glibc_compat.c), against glibc's own. Built only where they are linked in,
// so this binary is linked as the static razuviz is.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>

// The linker's names for the stand-ins and for glibc's functions.
// NOLINTBEGIN(readability-identifier-naming)
extern "C" {
int __wrap__dl_find_object(void* address, dl_find_object* result);
int __real__dl_find_object(void* address, dl_find_object* result);
uint32_t __wrap_arc4random();
}
// NOLINTEND(readability-identifier-naming)

namespace {

int programData = 0;

int programFunction() { return programData; }

TEST(GlibcCompatTest, FindsEachObjectAsGlibcDoes) {
  int onTheStack = 0;
  struct Case {
    const char* what;
    void* address;
  };
  const Case cases[] = {
      {"the program's code", reinterpret_cast<void*>(&programFunction)},
      {"the program's data", &programData},
      {"the C library's code", dlsym(RTLD_DEFAULT, "getpid")},
      {"the dynamic loader's code", dlsym(RTLD_DEFAULT, "_dl_find_object")},
      {"the stack, in no object", &onTheStack},
      {"null, in no object", nullptr},
  };
  for (const Case& c : cases) {
    dl_find_object want{};
    dl_find_object got{};
    int wantStatus = __real__dl_find_object(c.address, &want);
    int gotStatus = __wrap__dl_find_object(c.address, &got);
    ASSERT_EQ(gotStatus, wantStatus) << c.what;
    if (wantStatus != 0) continue;
    EXPECT_EQ(got.dlfo_map_start, want.dlfo_map_start) << c.what;
    EXPECT_EQ(got.dlfo_map_end, want.dlfo_map_end) << c.what;
    EXPECT_EQ(got.dlfo_eh_frame, want.dlfo_eh_frame) << c.what;
    EXPECT_NE(got.dlfo_eh_frame, nullptr) << c.what;
  }
}

[[gnu::noinline]] void throwFrom(int depth) {
  if (depth == 0) throw std::runtime_error("thrown " + std::to_string(depth));
  throwFrom(depth - 1);
}

// Unwinding asks the stand-in for every frame's table: a wrong answer ends the
// program in std::terminate instead of reaching the handler.
TEST(GlibcCompatTest, ExceptionsReachTheirHandler) {
  std::string caught;
  try {
    throwFrom(5);
  } catch (const std::runtime_error& e) {
    caught = e.what();
  }
  EXPECT_EQ(caught, "thrown 0");
}

TEST(GlibcCompatTest, RandomNumbersVary) {
  std::set<uint32_t> seen;
  for (int i = 0; i < 16; ++i) seen.insert(__wrap_arc4random());
  EXPECT_GT(seen.size(), 8u) << "16 draws of 32 bits";
}

}  // namespace
