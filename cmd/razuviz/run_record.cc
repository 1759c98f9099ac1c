#include "run_record.h"

#include <algorithm>
#include <optional>
#include <variant>
#include <vector>

#include "ascii.h"
#include "discovery.h"
#include "format.h"
#include "handoff.h"
#include "log.h"
#include "output_lines.h"
#include "paths.h"
#include "platform.h"

namespace {

// SQLite's own files beside the store.
constexpr std::string_view kCompanions[] = {"-wal", "-shm", "-journal"};

// Damaged files moved aside that are kept: the newest, for a look at what went wrong.
constexpr size_t kDamagedKept = 2;

// Every line about the record is one line: a cause from SQLite or a path may hold line breaks.
template <typename... Args>
void logOneLine(std::string_view fmt, const Args&... args) {
  std::string message = format(fmt, args...);
  std::ranges::replace_if(
      message, [](char c) { return c == '\n' || c == '\r'; }, ' ');
  logMessage(message);
}

void logCannotKeep(const std::string& dir, const Error& cause) {
  logOneLine("cannot keep a record of finished runs in %s: %v; running without a record", dir,
             cause);
}

std::string inFolder(const std::string& dir, std::string_view name) {
  return joinPath(platform::nativePathStyle(), {dir, name});
}

// "<file>.damaged-YYYYmmdd-HHMMSS".
std::string damagedName(const std::string& file, const std::tm& now) {
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &now);
  return file + ".damaged-" + stamp;
}

// Moves the file and SQLite's files beside it out of the way.
Status moveAside(const std::string& file, const std::string& aside) {
  if (Status moved = platform::renameFile(file, aside); !moved) return moved;
  for (std::string_view companion : kCompanions) {
    std::string from = file + std::string(companion);
    if (!platform::fileSize(from)) continue;
    if (Status moved = platform::renameFile(from, aside + std::string(companion)); !moved) {
      return moved;
    }
  }
  return {};
}

// Removes the damaged files moved aside but the newest few, with their companions: each holds
// a whole record, and a record that keeps breaking would fill the folder. Their names sort by
// the time they were moved aside.
void pruneDamaged(const std::string& dir) {
  const std::string prefix = std::string(RunRecord::kFileName) + ".damaged-";
  std::vector<std::string> damaged;
  (void)platform::visitDir(dir, [&](const platform::DirEntryView& entry) {
    bool companion = std::ranges::any_of(
        kCompanions, [&](std::string_view suffix) { return entry.name.ends_with(suffix); });
    if (entry.name.starts_with(prefix) && !companion) damaged.emplace_back(entry.name);
  });
  if (damaged.size() <= kDamagedKept) return;
  std::ranges::sort(damaged);
  damaged.resize(damaged.size() - kDamagedKept);
  for (const std::string& name : damaged) {
    std::string old = inFolder(dir, name);
    (void)platform::removeFile(old);
    for (std::string_view companion : kCompanions) {
      if (platform::fileSize(old + std::string(companion))) {
        (void)platform::removeFile(old + std::string(companion));
      }
    }
  }
}

// Whether the folder or file may be used: the user's alone, or made so (logged). Anything else
// is logged as the reason to go on without a record.
bool isPrivate(const Result<platform::Privacy>& checked, const std::string& dir,
               const std::string& path) {
  if (!checked) {
    logCannotKeep(dir, checked.error());
    return false;
  }
  switch (checked->verdict) {
    case platform::Privacy::Verdict::kRefused:
      logOneLine(
          "the record of finished runs in %s is owned by %s, not by you: running without a "
          "record",
          path, checked->owner);
      return false;
    case platform::Privacy::Verdict::kMended:
      logOneLine("made %s private (it was %s)", path, checked->was);
      return true;
    case platform::Privacy::Verdict::kPrivate:
    case platform::Privacy::Verdict::kMissing:  // a file SQLite makes, privately, when it needs it
      return true;
  }
  return false;
}

// The folder made where missing, and it and every file of the store checked before any is read.
bool isTrusted(const std::string& dir, const std::string& file) {
  if (Status made = platform::makePrivateDir(dir); !made) {
    logCannotKeep(dir, made.error());
    return false;
  }
  Result<platform::Privacy> folder = platform::checkPrivateDir(dir);
  if (folder && folder->verdict == platform::Privacy::Verdict::kMissing) {
    folder = Error("stat " + dir + ": gone while it was looked at");
  }
  if (!isPrivate(folder, dir, dir)) return false;
  if (!isPrivate(platform::checkPrivateFile(file), dir, file)) return false;
  return std::ranges::all_of(kCompanions, [&](std::string_view companion) {
    std::string path = file + std::string(companion);
    return isPrivate(platform::checkPrivateFile(path), dir, path);
  });
}

// The file, made where missing, opened.
StoreOpening openMade(const std::string& file) {
  if (Status made = platform::makePrivateFile(file); !made) {
    return StoreFailure{StoreTrouble::kFailed, made.error()};
  }
  return RunStore::open(file);
}

// The store opened, or nullptr with the line that says why not.
std::unique_ptr<RunStore> openedOrLogged(StoreOpening opening, const std::string& dir,
                                         const std::string& file) {
  if (auto* store = std::get_if<std::unique_ptr<RunStore>>(&opening)) return std::move(*store);
  const StoreFailure& failure = std::get<StoreFailure>(opening);
  switch (failure.trouble) {
    case StoreTrouble::kBusy:
      logOneLine(
          "the record of finished runs in %s is in use by another razuviz: running without a "
          "record",
          file);
      break;
    case StoreTrouble::kNewer:
      logOneLine(
          "the record of finished runs in %s is of a newer razuviz: running without a record",
          file);
      break;
    case StoreTrouble::kDamaged:  // even when begun anew
    case StoreTrouble::kFailed:
      logCannotKeep(dir, failure.cause);
      break;
  }
  return nullptr;
}

// A damaged store (and its companions) moved aside and a new one begun in its place.
std::unique_ptr<RunStore> begunAnew(const std::string& dir, const std::string& file,
                                    const Error& cause, const std::tm& now) {
  std::string aside = damagedName(file, now);
  if (Status moved = moveAside(file, aside); !moved) {
    logCannotKeep(dir, moved.error());
    return nullptr;
  }
  logOneLine(
      "the record of finished runs in %s cannot be read (%v): moved it aside to %s; starting "
      "a new one",
      file, cause, aside);
  pruneDamaged(dir);
  return openedOrLogged(openMade(file), dir, file);
}

// The store in the folder, made where missing; a damaged one moved aside and begun anew.
std::unique_ptr<RunStore> openStore(const std::string& dir, const std::string& file,
                                    const std::tm& now) {
  if (!isTrusted(dir, file)) return nullptr;
  StoreOpening opening = openMade(file);
  if (auto* failure = std::get_if<StoreFailure>(&opening);
      failure && failure->trouble == StoreTrouble::kDamaged) {
    return begunAnew(dir, file, failure->cause, now);
  }
  return openedOrLogged(std::move(opening), dir, file);
}

// Whether the row's numbers can be those of a row this razuviz kept; a row that cannot is not
// used at all, and neither is one whose folder or name is not a run file's.
bool fitsBounds(const StoredName& run, const RecordBounds& bounds) {
  return run.rejections >= 0 && run.rejections <= bounds.maxAttempts && run.stamp.size >= 0 &&
         run.stamp.modified >= platform::WallTime{};
}

}  // namespace

std::string recordEndpoint(const ParsedURL& url) {
  return url.scheme + "://" + toLowerASCII(url.host) + ":" + effectivePort(url) +
         (url.path.empty() ? "/" : url.path);
}

std::unique_ptr<RunRecord> RunRecord::start(const std::string& dir, const std::string& endpoint,
                                            const RecordBounds& bounds, RunBook& book,
                                            const std::tm& now) {
  std::unique_ptr<RunStore> store = openStore(dir, inFolder(dir, kFileName), now);
  if (!store) return nullptr;
  std::unique_ptr<RunRecord> record(new RunRecord(std::move(store), endpoint));
  if (!record->honourForgetMarker(dir)) return nullptr;
  if (Status read = record->readInto(book, bounds); !read) {
    // Reading every row is the only scan of the file: a damaged page shows here. What was read
    // before it was checked against the files and stays in the book.
    if (!record->store_->damaged()) return nullptr;
    std::string file = record->store_->file();
    record.reset();  // closed before it is moved
    store = begunAnew(dir, file, read.error(), now);
    if (!store) return nullptr;
    record.reset(new RunRecord(std::move(store), endpoint));
  }
  // What reading took (SQLite's cache, the rows) goes back before the first pass.
  record->store_->releaseMemory();
  platform::releaseFreeMemory();
  return record;
}

// A record that cannot be written cannot forget either: it is not used at all, so that every
// run is sent again as the player asked.
bool RunRecord::honourForgetMarker(const std::string& dir) {
  std::string marker = inFolder(dir, kForgetMarker);
  const std::optional<Error>& readOnly = store_->readOnly();
  if (!platform::fileSize(marker)) {
    if (readOnly) {
      logOneLine(
          "the record of finished runs in %s cannot be written (%v): using what it holds, "
          "booking nothing new",
          store_->file(), *readOnly);
    }
    return true;
  }
  Status forgot = readOnly ? Status(*readOnly) : store_->forget(endpoint_);
  if (forgot) forgot = platform::removeFile(marker);
  if (!forgot) {
    logOneLine("cannot forget the record of finished runs in %s: %v; running without a record",
               store_->file(), forgot.error());
    return false;
  }
  logOneLine("forgot the record of finished runs for %s: every run is sent again", endpoint_);
  return true;
}

// What reading the rows found, folder by folder and row by row: the folder is checked, looked
// up in the book and held open once, and each row costs its name's check and one stat by name.
struct RecordReading final : StoredFolderVisitor {
  RecordReading(RunBook& into, const RecordBounds& within)
      : book(into), bounds(within), shape(within.saveRoot) {}

  void folder(std::string_view path, std::string_view /*steamID*/) override {
    folderPath = path;
    open.reset();
    notes.reset();
    if (!shape.fitsFolder(path)) return;
    std::string_view bare = path.substr(0, path.size() - 1);  // without its last separator
    open.emplace(std::string(bare));
    notes.emplace(book.notesIn(bare));
  }

  void run(const StoredName& run) override {
    if (!notes || !fitsBounds(run, bounds) || !shape.fitsName(run.name)) {
      ++leftOut;
      unused.push_back(folderPath + std::string(run.name));
      return;
    }
    name.assign(run.name);
    Result<platform::FileStamp> stamp = open->nameStamp(name);
    if (!stamp) unused.push_back(folderPath + name);
    if (!stamp || *stamp != run.stamp) {
      ++changed;
    } else if (run.rejections == 0) {
      notes->finish(name);
      ++finished;
    } else {
      notes->setRejections(name, run.rejections);
      ++rejected;
    }
  }

  RunBook& book;
  const RecordBounds& bounds;
  const RunPathShape shape;
  size_t finished = 0, rejected = 0, changed = 0, leftOut = 0;
  std::vector<std::string> unused;            // gone, or left out
  std::string folderPath;                     // the current folder's, with its last separator
  std::string name;                           // the current row's, ended by a NUL for the system
  std::optional<platform::OpenFolder> open;   // when the folder fits
  std::optional<RunBook::FolderNotes> notes;  // likewise
};

// Counts what was read; files that are gone lose their records, and so do rows left out. A
// failure is logged here unless it showed damage, which start() answers.
Status RunRecord::readInto(RunBook& book, const RecordBounds& bounds) {
  RecordReading reading(book, bounds);
  Status read = store_->visitFolders(endpoint_, reading);
  if (read && !store_->readOnly()) {
    if (!reading.unused.empty()) read = store_->remove(endpoint_, reading.unused);
    if (read) read = store_->compactIfSparse();
  }
  if (!read) {
    if (!store_->damaged()) logWriteFailure(read.error());
    return read;
  }
  logOneLine(
      "%s", recordReadMessage(store_->file(), reading.finished, reading.rejected, reading.changed));
  if (reading.leftOut > 0) {
    logOneLine(
        "left out %d rows of the record of finished runs in %s that cannot be right (an "
        "impossible count, size or time, or no run file under %s): their files are sent again",
        reading.leftOut, store_->file(), bounds.saveRoot);
  }
  return {};
}

bool RunRecord::keep(std::span<const StoredRun> runs) {
  if (store_->readOnly()) return true;
  if (Status written = store_->write(endpoint_, runs); !written) {
    logWriteFailure(written.error());
    return false;
  }
  unsaved_ = true;
  return true;
}

bool RunRecord::endPass() {
  if (!unsaved_) return true;
  unsaved_ = false;
  if (Status saved = store_->checkpoint(); !saved) {
    logWriteFailure(saved.error());
    return false;
  }
  return true;
}

void RunRecord::logWriteFailure(const Error& cause) const {
  logOneLine("writing the record of finished runs in %s failed: %v; no record is kept from now on",
             store_->file(), cause);
}
