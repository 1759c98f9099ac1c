/*
 * Turns the update record into text and back, and decides what it means for --status and the
 * notice. Reading gathers lines in ReadLines and accepts a check only when it is complete. The
 * announced version outlives each check, as afterCheck carries it over and shouldAnnounce compares
 * with it, which limits a version to one notice.
 */
#include "update_record.h"

#include <optional>
#include <utility>

#include "format.h"
#include "update_wording.h"

namespace {

// The value of one "name value" line, or nullopt for another name.
std::optional<std::string_view> valueOf(std::string_view line, std::string_view name) {
  // The length test comes first, so that line[name.size()] exists. The space must follow at once:
  // "versions 0.2.0" is no "version" line, as an "s" stands there.
  if (line.size() <= name.size() || !line.starts_with(name) || line[name.size()] != ' ') {
    return std::nullopt;
  }
  return line.substr(name.size() + 1);
}

// The lines read so far; `newer` unset until its line says yes or no.
struct ReadLines {
  UpdateRecord record;
  std::optional<bool> newer;
};

void readLine(std::string_view line, ReadLines& read) {
  UpdateRecord& record = read.record;
  if (std::optional<std::string_view> checked = valueOf(line, "checked")) {
    record.checked = *checked;
  } else if (std::optional<std::string_view> version = valueOf(line, "version")) {
    record.version = *version;
  } else if (std::optional<std::string_view> newer = valueOf(line, "newer")) {
    // Another word leaves `newer` as it was; if no line sets it, the whole check is dropped.
    if (*newer == "yes" || *newer == "no") read.newer = *newer == "yes";
  } else if (std::optional<std::string_view> announced = valueOf(line, "announced")) {
    record.announced = *announced;
  }
}

}  // namespace

std::string updateRecordText(const UpdateRecord& record) {
  std::string text = format("checked %s\nversion %s\nnewer %s\n", record.checked, record.version,
                            record.newer ? "yes" : "no");
  if (!record.announced.empty()) text += format("announced %s\n", record.announced);
  return text;
}

UpdateRecord readUpdateRecord(std::string_view text) {
  ReadLines read;
  while (!text.empty()) {
    size_t end = text.find('\n');
    readLine(text.substr(0, end), read);
    // A last line without a newline is still read, then the text is emptied to end the loop.
    text = end == text.npos ? std::string_view() : text.substr(end + 1);
  }
  // A check lacking one of its three values reads as none, but the announced version is kept, or
  // the same notice would be shown again.
  if (read.record.checked.empty() || read.record.version.empty() || !read.newer) {
    UpdateRecord none;
    none.announced = read.record.announced;
    return none;
  }
  read.record.newer = *read.newer;
  return read.record;
}

InstallKind installKindOf(std::string_view agentPath) {
  // Only the path's end counts; any other path, even an empty one, means the tarball.
  return agentPath.ends_with("/libexec/razuviz/razuviz-watch") ? InstallKind::deb
                                                               : InstallKind::tarball;
}

std::string availableBody(InstallKind kind) {
  return kind == InstallKind::deb ? "your package manager installs it"
                                  : "razuviz-watch --update installs it";
}

std::string updateStatusValue(const UpdateRecord& record, bool newerThanRunning, InstallKind kind) {
  if (record.checked.empty()) return {};
  if (!record.newer || !newerThanRunning) {
    return format("razuviz %s is the newest, checked %s", record.version, record.checked);
  }
  return format("%s (%s)", availableTitle(record.version),
                kind == InstallKind::deb ? availableBody(kind) : "razuviz-watch --update");
}

UpdateRecord afterCheck(UpdateRecord before, std::string checkedAt, std::string version,
                        bool newer) {
  // `announced` is left alone here; the caller sets it when a notice is due.
  before.checked = std::move(checkedAt);
  before.version = std::move(version);
  before.newer = newer;
  return before;
}

bool shouldAnnounce(const UpdateRecord& record) {
  // With 0.2.0 announced, finding 0.2.0 again gives false and finding 0.3.0 gives true.
  return record.newer && !record.version.empty() && record.announced != record.version;
}
