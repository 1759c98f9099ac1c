#include "processes_linux.h"

#include <dirent.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "file_tail_posix.h"
#include "format.h"
#include "platform.h"

namespace {

std::optional<std::string> linkOf(const std::string& path) {
  std::string target(4096, '\0');
  ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
  if (n < 0) return std::nullopt;
  target.resize(static_cast<size_t>(n));
  return target;
}

// The file a process runs; a program replaced or removed since it started reads "PATH (deleted)".
std::optional<std::string> executableOf(pid_t pid) {
  std::optional<std::string> exe = linkOf(format("/proc/%d/exe", pid));
  constexpr std::string_view kDeleted = " (deleted)";
  if (exe && exe->ends_with(kDeleted)) exe->resize(exe->size() - kDeleted.size());
  return exe;
}

// /proc's files are small; a bound all the same.
std::string readWhole(const std::string& path) { return readFileTail(path, size_t{1} << 20); }

// The arguments of a process, its program first.
std::vector<std::string> argumentsOf(pid_t pid) {
  std::string all = readWhole(format("/proc/%d/cmdline", pid));
  std::vector<std::string> args;
  for (size_t begin = 0; begin < all.size();) {
    size_t end = all.find('\0', begin);
    if (end == all.npos) end = all.size();
    args.push_back(all.substr(begin, end - begin));
    begin = end + 1;
  }
  return args;
}

std::string folderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == path.npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// The file named in "stopped process PID (FILE)": one of ours, else the shell's script.
bool isOwnFile(const std::string& exe, const InstalledFiles& files) {
  return exe == files.program || exe == folderOf(files.program) + "/razuviz-notices" ||
         exe == files.agent;
}

// The agent's watch mode takes no option first: "razuviz-watch [PROGRAM]".
bool watches(const std::vector<std::string>& args, size_t first) {
  return args.size() <= first || !args[first].starts_with("-");
}

bool isOurs(pid_t pid, const InstalledFiles& files) {
  std::optional<std::string> exe = executableOf(pid);
  if (!exe) return false;
  if (*exe == files.program || *exe == folderOf(files.program) + "/razuviz-notices") return true;
  std::vector<std::string> args = argumentsOf(pid);
  if (*exe == files.agent) return watches(args, 1);
  // An older install's unit ran its start script in a shell: "sh SCRIPT PROGRAM".
  return args.size() >= 2 && args[1] == files.agent && watches(args, 2);
}

bool ownedByUs(pid_t pid) {
  struct stat about {};
  return ::stat(format("/proc/%d", pid).c_str(), &about) == 0 && about.st_uid == ::geteuid();
}

std::string describe(pid_t pid, const InstalledFiles& files) {
  std::string what = executableOf(pid).value_or("");
  if (!isOwnFile(what, files)) what = (what.empty() ? "a shell" : what) + " " + files.agent;
  std::string owner;
  if (files.everyUser) {
    struct stat about {};
    const passwd* user = nullptr;
    if (::stat(format("/proc/%d", pid).c_str(), &about) == 0) user = ::getpwuid(about.st_uid);
    owner = std::string(" of ") + (user ? user->pw_name : "?");
  }
  return format("stopped process %d (%s)%s\n", pid, what, owner);
}

// An ended process its parent has not reaped yet (a zombie) does not run.
bool isRunning(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  std::string stat = readWhole(format("/proc/%d/stat", pid));
  size_t after = stat.rfind(") ");
  return after == stat.npos || stat.compare(after + 2, 1, "Z") != 0;
}

bool anyRunning(const std::vector<pid_t>& pids) {
  return std::any_of(pids.begin(), pids.end(), isRunning);
}

// The files as /proc/PID/exe names them: no link in their paths (a home folder
// behind one, say); as given when they are not there.
InstalledFiles resolved(InstalledFiles files) {
  for (std::string* path : {&files.program, &files.agent}) {
    if (Result<std::string> real = platform::realPath(*path)) *path = *real;
  }
  return files;
}

void print(const std::string& text) { ::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

std::vector<pid_t> runningProcesses(const InstalledFiles& given) {
  InstalledFiles files = resolved(given);
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  while (const dirent* entry = ::readdir(proc)) {
    std::string_view name = entry->d_name;
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name.front()))) continue;
    auto pid = static_cast<pid_t>(std::stol(std::string(name)));
    if (pid == ::getpid() || (!files.everyUser && !ownedByUs(pid))) continue;
    if (isOurs(pid, files)) found.push_back(pid);
  }
  ::closedir(proc);
  std::sort(found.begin(), found.end());
  return found;
}

void endProcesses(const InstalledFiles& given) {
  InstalledFiles files = resolved(given);
  std::vector<pid_t> found = runningProcesses(files);
  if (found.empty()) return;
  std::string named;
  for (pid_t pid : found) named += describe(pid, files);
  for (pid_t pid : found) ::kill(pid, SIGTERM);
  print(named);
  ::fflush(stdout);
  for (int tries = 0; tries < 10 && anyRunning(found); ++tries) ::sleep(1);
  for (pid_t pid : found) {
    if (isRunning(pid) && ::kill(pid, SIGKILL) == 0) {
      print(format("killed process %d (it did not end within 10 s of SIGTERM)\n", pid));
    }
  }
}

std::optional<std::string> processStart(pid_t pid) {
  std::string stat = readWhole(format("/proc/%d/stat", pid));
  size_t after = stat.rfind(") ");
  if (after == stat.npos) return std::nullopt;
  // From the state, the third field, to the start time, the 22nd.
  std::string_view fields = std::string_view(stat).substr(after + 2);
  for (int field = 3; field < 22; ++field) {
    size_t space = fields.find(' ');
    if (space == fields.npos) return std::nullopt;
    fields.remove_prefix(space + 1);
  }
  long long ticks = std::atoll(std::string(fields.substr(0, fields.find(' '))).c_str());
  std::string all = readWhole("/proc/stat");
  size_t boot = all.find("\nbtime ");
  if (boot == all.npos) return std::nullopt;
  long long bootTime = std::atoll(all.c_str() + boot + 7);
  long hertz = ::sysconf(_SC_CLK_TCK);
  auto started = static_cast<time_t>(bootTime + ticks / (hertz > 0 ? hertz : 100));
  std::tm local{};
  ::localtime_r(&started, &local);
  char text[32];
  ::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text);
}

std::optional<std::string> standardErrorFile(pid_t pid) {
  std::optional<std::string> target = linkOf(format("/proc/%d/fd/2", pid));
  struct stat about {};
  if (!target || ::stat(target->c_str(), &about) != 0 || !S_ISREG(about.st_mode))
    return std::nullopt;
  return target;
}

std::string ownProgram() { return linkOf("/proc/self/exe").value_or(""); }
