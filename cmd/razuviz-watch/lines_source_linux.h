// Where razuviz's lines are: the file its standard error goes to, else the
// user's journal of the unit.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

struct LinesSource {
  std::optional<std::string> file;  // nullopt: the journal
  std::string shown;                // how to read them, for --status
};

// The file that one of the running processes `pids` writes to, else (none
// running) the one the last start noted in the state folder
// (noteLinesFile), else the journal when journalctl is there.
LinesSource findLines(const std::vector<pid_t>& pids, const std::string& stateDir);

// The last MiB of the file, or the journal's last 20000 lines of the unit.
std::string readLines(const LinesSource& source);

// Notes in the state folder the file our standard error goes to when it is a
// plain file (there is no journal), so that --status finds the lines after
// razuviz has stopped; removes the note otherwise.
void noteLinesFile(const std::string& stateDir);
