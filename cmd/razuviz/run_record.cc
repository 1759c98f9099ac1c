#include "run_record.h"

#include <optional>
#include <variant>
#include <vector>

#include "ascii.h"
#include "format.h"
#include "log.h"
#include "output_lines.h"
#include "paths.h"
#include "platform.h"

namespace {

// SQLite's own files beside the store.
constexpr std::string_view kCompanions[] = {"-wal", "-shm", "-journal"};

void logCannotKeep(const std::string& dir, const Error& cause) {
  logf("cannot keep a record of finished runs in %s: %v; running without a record", dir, cause);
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
      logf(
          "the record of finished runs in %s is in use by another razuviz: running without a "
          "record",
          file);
      break;
    case StoreTrouble::kNewer:
      logf("the record of finished runs in %s is of a newer razuviz: running without a record",
           file);
      break;
    case StoreTrouble::kDamaged:  // even when begun anew
    case StoreTrouble::kFailed:
      logCannotKeep(dir, failure.cause);
      break;
  }
  return nullptr;
}

// The store in the folder, made where missing; a damaged one moved aside and begun anew.
std::unique_ptr<RunStore> openStore(const std::string& dir, const std::string& file,
                                    const std::tm& now) {
  if (Status made = platform::makePrivateDir(dir); !made) {
    logCannotKeep(dir, made.error());
    return nullptr;
  }
  StoreOpening opening = openMade(file);
  if (auto* failure = std::get_if<StoreFailure>(&opening);
      failure && failure->trouble == StoreTrouble::kDamaged) {
    std::string aside = damagedName(file, now);
    if (Status moved = moveAside(file, aside); !moved) {
      logCannotKeep(dir, moved.error());
      return nullptr;
    }
    logf(
        "the record of finished runs in %s cannot be read (%v): moved it aside to %s; starting "
        "a new one",
        file, failure->cause, aside);
    opening = openMade(file);
  }
  return openedOrLogged(std::move(opening), dir, file);
}

}  // namespace

std::string recordEndpoint(const ParsedURL& url) {
  return url.scheme + "://" + toLowerASCII(url.host) + ":" + effectivePort(url) +
         (url.path.empty() ? "/" : url.path);
}

std::unique_ptr<RunRecord> RunRecord::start(const std::string& dir, const std::string& endpoint,
                                            RunBook& book, const std::tm& now) {
  std::unique_ptr<RunStore> store = openStore(dir, inFolder(dir, kFileName), now);
  if (!store) return nullptr;
  std::unique_ptr<RunRecord> record(new RunRecord(std::move(store), endpoint));
  if (!record->honourForgetMarker(dir) || !record->readInto(book)) return nullptr;
  // What reading took (SQLite's cache, the rows) goes back before the first pass.
  record->store_->releaseMemory();
  platform::releaseFreeMemory();
  return record;
}

bool RunRecord::honourForgetMarker(const std::string& dir) {
  std::string marker = inFolder(dir, kForgetMarker);
  if (!platform::fileSize(marker)) return true;
  Status forgot = store_->forget(endpoint_);
  if (forgot) forgot = platform::removeFile(marker);
  if (!forgot) {
    logWriteFailure(forgot.error());
    return false;
  }
  logf("forgot the record of finished runs for %s: every run is sent again", endpoint_);
  return true;
}

// Counts what was read; files that are gone lose their records.
bool RunRecord::readInto(RunBook& book) {
  const PathStyle style = platform::nativePathStyle();
  size_t finished = 0, rejected = 0, changed = 0;
  std::vector<std::string> gone;
  std::optional<platform::OpenFolder> folder;  // the records come in path order, so by folder
  Status read = store_->visit(endpoint_, [&](const StoredRun& run) {
    std::string_view runFolder = splitPath(style, run.path).folder;
    if (!folder || folder->path() != runFolder) folder.emplace(std::string(runFolder));
    Result<platform::FileStamp> stamp = folder->fileStamp(run.path);
    if (!stamp) gone.push_back(run.path);
    if (!stamp || *stamp != run.stamp) {
      ++changed;
    } else if (run.rejections == 0) {
      book.finish(run.path);
      ++finished;
    } else {
      for (int i = 0; i < run.rejections; ++i) book.reject(run.path);
      ++rejected;
    }
  });
  if (read && !gone.empty()) read = store_->remove(endpoint_, gone);
  if (read) read = store_->compactIfSparse();
  if (!read) {
    logWriteFailure(read.error());
    return false;
  }
  logMessage(recordReadMessage(store_->file(), finished, rejected, changed));
  return true;
}

bool RunRecord::book(std::span<const StoredRun> runs) {
  if (Status booked = store_->book(endpoint_, runs); !booked) {
    logWriteFailure(booked.error());
    return false;
  }
  return true;
}

void RunRecord::logWriteFailure(const Error& cause) const {
  logf("writing the record of finished runs in %s failed: %v; no record is kept from now on",
       store_->file(), cause);
}
