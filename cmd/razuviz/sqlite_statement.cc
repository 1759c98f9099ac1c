/*
 * Runs SQLite statements for the store, handing back the codes of preparing and stepping.
 */
#include "sqlite_statement.h"

int prepare(sqlite3* db, const char* sql, Statement& into, unsigned flags) {
  sqlite3_stmt* raw = nullptr;
  int code = sqlite3_prepare_v3(db, sql, -1, flags, &raw, nullptr);
  into.reset(raw);
  return code;
}

int stepOnce(const Statement& statement) {
  int code = sqlite3_step(statement.get());
  // Reset after a failed step too, its code already saved, so the statement can be bound again.
  sqlite3_reset(statement.get());
  return code == SQLITE_DONE ? SQLITE_OK : code;
}

void bindText(sqlite3_stmt* statement, int index, std::string_view text) {
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}
