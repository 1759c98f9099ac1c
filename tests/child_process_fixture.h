// What the child-process tests of both systems share: a child started (the test ends at once
// when it cannot be) and its output read to the end.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "child_process.h"

// Everything the child writes until its output closes, within a bounded wait.
inline std::string readAll(ChildProcess& child) {
  std::string all;
  for (int reads = 0; reads < 100; ++reads) {
    Result<ChildProcess::Output> output = child.read(5 * kSecond);
    if (!output) return all + "[" + output.error().message() + "]";
    all += output->bytes;
    if (output->ended) return all;
  }
  return all + "[still open]";
}

inline ChildProcess started(const std::vector<std::string>& command,
                            const std::vector<ChildVariable>& variables = {}) {
  Result<ChildProcess> child = ChildProcess::start(command, variables);
  EXPECT_TRUE(child) << (child ? "" : child.error().message());
  if (!child) std::abort();
  return std::move(*child);
}
