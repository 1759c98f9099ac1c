/*
 * Orders two version strings by parsing each into a vector of integers and comparing the vectors
 * part by part, so 0.10.2 is newer than 0.9.
 */
#include "versions.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// A version's dotted integers ("0.10.2": 0, 10, 2), up to a "-" and whatever
// follows it; nullopt for anything else ("v1", "", "1..2", "1.", "-rc1").
std::optional<std::vector<uint64_t>> versionNumbers(std::string_view version) {
  version = version.substr(0, version.find('-'));
  std::vector<uint64_t> numbers{0};
  bool digitSeen = false;
  for (char c : version) {
    if (c == '.' && digitSeen) {
      numbers.push_back(0);
      digitSeen = false;
    } else if (c >= '0' && c <= '9' && numbers.back() <= (UINT64_MAX - 9) / 10) {
      // The bound checked above leaves room for any digit: the value times 10 plus 9 stays within
      // UINT64_MAX.
      numbers.back() = numbers.back() * 10 + static_cast<uint64_t>(c - '0');
      digitSeen = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digitSeen) return std::nullopt;
  return numbers;
}

}  // namespace

std::optional<int> compareVersions(std::string_view a, std::string_view b) {
  std::optional<std::vector<uint64_t>> left = versionNumbers(a);
  std::optional<std::vector<uint64_t>> right = versionNumbers(b);
  if (!left || !right) return std::nullopt;
  size_t parts = std::max(left->size(), right->size());
  // Padding makes 1.2 equal to 1.2.0; vector comparison alone would put the shorter one first.
  left->resize(parts, 0);
  right->resize(parts, 0);
  if (*left == *right) return 0;
  return *left < *right ? -1 : 1;
}
