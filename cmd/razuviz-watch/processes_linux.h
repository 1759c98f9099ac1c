// The processes of an installed razuviz, found by their files through /proc,
// never by a name: another razuviz is not ours. For --running, --end and
// --status.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

struct InstalledFiles {
  std::string program;  // razuviz
  std::string agent;    // razuviz-watch, or the start script of an older install
  bool everyUser = false;
};

// This user's processes (every user's with everyUser) that run the program,
// the razuviz-notices of an older install beside it, or the agent in watch
// mode: the razuviz-watch program itself, or a shell reading the start script
// ("sh SCRIPT PROGRAM"). --status and the like are not it.
std::vector<pid_t> runningProcesses(const InstalledFiles& given);

// Ends them: SIGTERM, which razuviz and its agent take as a request to stop,
// then SIGKILL for any still there after 10 s. Prints a line for each,
// "stopped process PID (FILE)" (with " of USER" for every user's), named
// before any is signalled: razuviz ends with the agent in front of it.
void endProcesses(const InstalledFiles& given);

// When process `pid` started, local time "YYYY-MM-DD HH:MM:SS"; nullopt when unknown.
std::optional<std::string> processStart(pid_t pid);

// The file process `pid` writes its standard error to, when that is a plain file.
std::optional<std::string> standardErrorFile(pid_t pid);

// The running program's own file (/proc/self/exe).
std::string ownProgram();
