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

RunBook::FolderNotes RunBook::notesIn(std::string_view folder) {
  auto it = folders_.find(folder);
  if (it == folders_.end()) it = folders_.emplace(std::string(folder), Folder()).first;
  return FolderNotes(it->second);
}

void RunBook::FolderNotes::finish(std::string_view name) {
  folder_->finished.insert(name);
  if (folder_->rejections.empty()) return;
  if (auto counted = folder_->rejections.find(name); counted != folder_->rejections.end()) {
    folder_->rejections.erase(counted);
  }
}

void RunBook::FolderNotes::setRejections(std::string_view name, int count) {
  if (count > 0) {
    folder_->rejections.insert_or_assign(std::string(name), count);
  } else if (auto counted = folder_->rejections.find(name); counted != folder_->rejections.end()) {
    folder_->rejections.erase(counted);
  }
}

void RunBook::finish(std::string_view path) {
  auto [folder, name] = splitPath(style_, path);
  notesIn(folder).finish(name);
}

void RunBook::reject(std::string_view path) { ++rejectionsOf(path); }

void RunBook::setRejections(std::string_view path, int count) {
  if (count > 0) {
    rejectionsOf(path) = count;
    return;
  }
  auto [folder, name] = splitPath(style_, path);
  if (auto it = folders_.find(folder); it != folders_.end()) {
    FolderNotes(it->second).setRejections(name, count);
  }
}

int& RunBook::rejectionsOf(std::string_view path) {
  auto [folder, name] = splitPath(style_, path);
  auto it = folders_.find(folder);
  if (it == folders_.end()) it = folders_.emplace(std::string(folder), Folder()).first;
  return it->second.rejections.try_emplace(std::string(name), 0).first->second;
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
