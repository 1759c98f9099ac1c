#include "name_set.h"

#include <cstring>

// Eight bytes at a time, each word folded in by a multiply and the whole mixed at the end so
// that the low bits the table uses depend on every byte: a pass hashes every listed name, and a
// record read back every kept one, where std::hash costs some hundred instructions a name.
size_t NameSet::defaultHash(std::string_view name) {
  constexpr uint64_t kMultiplier = 0x9e3779b97f4a7c15u;
  uint64_t hash = name.size() * kMultiplier;
  auto fold = [&hash](uint64_t word) {
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 29;
  };
  size_t at = 0;
  for (; at + 8 <= name.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, name.data() + at, 8);
    fold(word);
  }
  if (at < name.size()) {
    uint64_t tail = 0;
    for (size_t i = at; i < name.size(); ++i) {
      tail = (tail << 8) | static_cast<unsigned char>(name[i]);
    }
    fold(tail);
  }
  hash ^= hash >> 32;
  hash *= 0xff51afd7ed558ccdu;
  hash ^= hash >> 33;
  return static_cast<size_t>(hash);
}

std::string_view NameSet::nameAt(uint32_t offset) const {
  return std::string_view(bytes_.data() + offset);  // up to its NUL
}

size_t NameSet::find(std::string_view name) const {
  size_t mask = slots_.size() - 1;
  // Linear probing: at most three quarters of the slots are taken, so a free one always ends it.
  for (size_t i = hash_(name) & mask;; i = (i + 1) & mask) {
    uint32_t offset = slots_[i];
    if (offset == kFree) return i;
    // The stored name must end where the wanted one does: compare, then check for its NUL.
    if (bytes_.size() - offset > name.size() &&
        std::memcmp(bytes_.data() + offset, name.data(), name.size()) == 0 &&
        bytes_[offset + name.size()] == '\0') {
      return i;
    }
  }
}

bool NameSet::contains(std::string_view name) const {
  if (size_ == 0) return false;
  return slots_[find(name)] != kFree;
}

bool NameSet::insert(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return false;  // no file name holds one
  if (bytes_.size() + name.size() + 1 > kFree) return false;
  if ((size_ + 1) * 4 > slots_.size() * 3) grow();
  size_t slot = find(name);
  if (slots_[slot] != kFree) return false;
  slots_[slot] = static_cast<uint32_t>(bytes_.size());
  bytes_.append(name);
  bytes_.push_back('\0');
  ++size_;
  return true;
}

bool NameSet::erase(std::string_view name) {
  if (size_ == 0) return false;
  size_t hole = find(name);
  if (slots_[hole] == kFree) return false;
  // Linear probing needs no tombstones: each later name of the run moves back into the hole
  // when its home slot is not past the hole, so that every look-up still reaches it.
  size_t mask = slots_.size() - 1;
  for (size_t i = (hole + 1) & mask; slots_[i] != kFree; i = (i + 1) & mask) {
    size_t home = hash_(nameAt(slots_[i])) & mask;
    if (((i - home) & mask) >= ((i - hole) & mask)) {
      slots_[hole] = slots_[i];
      hole = i;
    }
  }
  slots_[hole] = kFree;
  --size_;
  return true;
}

void NameSet::grow() {
  std::vector<uint32_t> old = std::move(slots_);
  slots_.assign(old.empty() ? 8 : old.size() * 2, kFree);
  size_t mask = slots_.size() - 1;
  for (uint32_t offset : old) {
    if (offset == kFree) continue;
    size_t i = hash_(nameAt(offset)) & mask;
    while (slots_[i] != kFree) i = (i + 1) & mask;
    slots_[i] = offset;
  }
}
