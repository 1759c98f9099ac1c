#include "run_book.h"

RunBook::RunBook(PathStyle style) : style_(style) {}

const RunBook::Folder* RunBook::folderOf(std::string_view folder) const {
  auto it = folders_.find(folder);
  return it == folders_.end() ? nullptr : &it->second;
}

const NameSet* RunBook::finishedIn(std::string_view folder) const {
  const Folder* found = folderOf(folder);
  return found && !found->finished.empty() ? &found->finished : nullptr;
}

bool RunBook::isFinished(std::string_view path) const {
  auto [folder, name] = splitPath(style_, path);
  const NameSet* finished = finishedIn(folder);
  return finished && finished->contains(name);
}

void RunBook::finish(std::string_view path) {
  auto [folder, name] = splitPath(style_, path);
  auto it = folders_.find(folder);
  if (it == folders_.end()) it = folders_.emplace(std::string(folder), Folder()).first;
  it->second.finished.insert(name);
  if (auto counted = it->second.rejections.find(name); counted != it->second.rejections.end()) {
    it->second.rejections.erase(counted);
  }
}

void RunBook::reject(std::string_view path) {
  auto [folder, name] = splitPath(style_, path);
  auto it = folders_.find(folder);
  if (it == folders_.end()) it = folders_.emplace(std::string(folder), Folder()).first;
  auto counted = it->second.rejections.try_emplace(std::string(name), 0).first;
  ++counted->second;
}

int RunBook::rejections(std::string_view path) const {
  auto [folder, name] = splitPath(style_, path);
  const Folder* found = folderOf(folder);
  if (!found) return 0;
  auto counted = found->rejections.find(name);
  return counted == found->rejections.end() ? 0 : counted->second;
}

void RunBook::reopen(std::string_view path) {
  auto [folder, name] = splitPath(style_, path);
  auto it = folders_.find(folder);
  if (it != folders_.end()) it->second.finished.erase(name);
}
