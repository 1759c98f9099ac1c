// The few calls on SQLite's prepared statements that the record's store and its writer share:
// a statement finalized when it goes, prepared, stepped once, and text bound as bytes.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string_view>

struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// SQLite's code; `into` holds the statement, or nothing when it did not prepare.
int prepare(sqlite3* db, const char* sql, Statement& into, unsigned flags = 0);

// Steps a statement that gives no rows and resets it for its next bindings; SQLITE_OK when it
// ran to its end.
int stepOnce(const Statement& statement);

// Text goes in as bound bytes, never spliced into the SQL. SQLite does not copy them: they must
// outlive the statement's step.
void bindText(sqlite3_stmt* statement, int index, std::string_view text);
