// A set of file names kept compactly, for the finished runs of one folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The names' bytes sit one after another in a single buffer, each ended by a NUL (file names
// hold none), and an open-addressing table holds their offsets: a name costs its length plus
// about eight bytes, against some eighty for a node of a std::unordered_set<std::string>, and a
// look-up allocates nothing.
class NameSet {
 public:
  using Hash = size_t (*)(std::string_view);

  // The hash is a seam for tests that need names to collide.
  explicit NameSet(Hash hash = defaultHash) : hash_(hash) {}

  bool contains(std::string_view name) const;

  // Adds the name; false when it was there already, when it holds a NUL (no file name does), or
  // when the buffer would pass the 4 GiB its 32-bit offsets reach (no folder holds that much).
  bool insert(std::string_view name);

  // Takes the name out; false when it was not there. Its bytes stay in the buffer: names come
  // out only when a finished file changes, which is rare.
  bool erase(std::string_view name);

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  static size_t defaultHash(std::string_view name);

 private:
  static constexpr uint32_t kFree = UINT32_MAX;

  // The slot holding the name, else the free slot where it would go.
  size_t find(std::string_view name) const;
  std::string_view nameAt(uint32_t offset) const;
  void grow();

  Hash hash_;
  std::string bytes_;            // "name\0name\0..."
  std::vector<uint32_t> slots_;  // offsets into bytes_ or kFree; a power of two in size
  size_t size_ = 0;
};
