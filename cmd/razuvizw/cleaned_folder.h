// Folders that Windows empties by itself: a start at log-on that points into
// one stops working some day, silently. The temporary folder is where Explorer
// unpacks a zip opened without extracting it (%TEMP%\Temp1_<zip>\); Storage
// Sense may empty the Downloads folder.
#pragma once

#include <string>
#include <string_view>

enum class CleanedBy { kNothing, kTemporaryFolder, kDownloads };

// Whether `path` is `folder` or inside it, as Windows compares paths: ASCII
// letters in either case, '\' or '/', trailing separators not counted. An
// empty folder holds nothing.
bool isInsideFolder(std::string_view path, std::string_view folder);

CleanedBy cleanedBy(std::string_view agentPath, std::string_view temporaryFolder,
                    std::string_view downloads);

// What the player is told for an agent in `agentFolder`, inside `cleaned`:
// why, and what to do instead (the setup, or a folder of one's own).
std::string cleanedFolderText(CleanedBy kind, std::string_view agentFolder,
                              std::string_view cleaned);
