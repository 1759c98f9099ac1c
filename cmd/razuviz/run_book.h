// What the process keeps between passes: which run files are finished, and how often the
// service rejected the others.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "name_set.h"
#include "paths.h"

// Paths are split into their folder and name, and each folder keeps its own compact set of
// names: a pass looks a folder up once and then only its listed names, and 100,000 finished
// files take a few MiB. Paths are the ones discovery builds (a clean folder, its separator, a
// listed name), so splitting at the last separator gives the folder back exactly.
class RunBook {
  struct Folder;

 public:
  // One folder's notes, for noting many of its names with one look-up of the folder; as
  // RunBook's calls of the same names do. Valid as long as the book.
  class FolderNotes {
   public:
    void finish(std::string_view name);
    void setRejections(std::string_view name, int count);

   private:
    friend class RunBook;
    explicit FolderNotes(Folder& folder) : folder_(&folder) {}
    Folder* folder_;
  };

  explicit RunBook(PathStyle style);

  // The folder's notes, made where it has none.
  FolderNotes notesIn(std::string_view folder);

  // The finished names in one folder; nullptr when it has none.
  const NameSet* finishedIn(std::string_view folder) const;

  bool isFinished(std::string_view path) const;
  // Notes the file as finished for good and forgets its rejections.
  void finish(std::string_view path);

  // Counts one more rejection of the file; rejections() tells how many it has.
  void reject(std::string_view path);
  // Sets the file's count of rejections at once, as a record read back holds it; zero or less
  // forgets them.
  void setRejections(std::string_view path, int count);
  int rejections(std::string_view path) const;

  // Notes a finished file unfinished again: it changed after it was sent, and goes out once more.
  void reopen(std::string_view path);

 private:
  struct Folder {
    NameSet finished;
    std::map<std::string, int, std::less<>> rejections;  // few: only files the service refused
  };

  const Folder* folderOf(std::string_view folder) const;
  // The file's count, made (at zero) where it has none.
  int& rejectionsOf(std::string_view path);

  PathStyle style_;
  std::map<std::string, Folder, std::less<>> folders_;  // a few per account
};
