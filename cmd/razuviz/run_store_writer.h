// How the record's store writes runs into its tables, inside the transaction the store holds:
// a folder's row found or added once for the runs of it that follow, the runs put many to an
// INSERT.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "run_store.h"
#include "sqlite_statement.h"

// Where a run's name begins in its path: after the last separator. The folder keeps the
// separator, so that folder and name give back the path byte for byte.
size_t runNameStart(std::string_view path);

// Writes runs into the tables, the last folder's row kept from run to run: a batch is most
// often one folder's.
class RunStore::Writer {
 public:
  explicit Writer(sqlite3* db) : db_(db) {}

  // The statements, kept for the store's life: a batch then costs no parsing.
  int prepare();

  // A transaction may have undone the folder's row, or a removal dropped it, and a failed one
  // leaves rows unwritten: each begins anew.
  void forgetFolder();

  // The run's record, in place of any earlier one of its path (under any account), written by
  // the time flush() returns.
  int put(std::string_view endpoint, const StoredRun& run);

  // Writes the rows put since the last flush: a whole INSERT's worth at once, fewer one by one.
  int flush();

 private:
  // A row put and not yet written; its name is in names_.
  struct Row {
    int64_t folder;
    size_t nameAt, nameSize;
    platform::FileStamp stamp;
    int rejections;
  };

  // Finds or adds the folder's row for the account, and the folder's rows of other accounts.
  int folderOf(std::string_view endpoint, std::string_view path, std::string_view steamID);
  // The row's five values from parameter `first` + 1 on.
  void bind(sqlite3_stmt* put, int first, const Row& row) const;

  sqlite3* db_;
  Statement findFolders_, addFolder_, dropRun_, putRun_, putRows_;
  std::string endpoint_, path_, steamID_;
  int64_t folder_ = -1;
  std::vector<int64_t> others_;
  std::vector<Row> pending_;
  std::string names_;  // of the pending rows, one after another
};
