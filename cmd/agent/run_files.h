// What "Send all runs again" would send: the run files under the save root,
// counted where razuviz finds them, and the question the agent asks before it
// makes razuviz forget which it has sent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct RunFilesTally {
  int64_t files = 0;
  int64_t bytes = 0;
  bool stoppedCounting = false;  // more files than the count was allowed to look at
};

// Every <root>/steam/<17 digits>/profile*/saves/history/*.run, and their sizes,
// without reading a file: a listing of the folders razuviz searches and one
// size query per file, stopping after `mostFiles`. Folders that cannot be read
// count nothing; a file whose size cannot be read counts 0 bytes.
RunFilesTally tallyRunFiles(const std::string& root, int64_t mostFiles);

// 2004 -> "2,004".
std::string groupedCount(int64_t n);
// Decimal units, as Explorer's "size" column reads close enough: "512 bytes",
// "12 KB", "103 MB", "1.2 GB".
std::string shownSize(int64_t bytes);

// The Yes/No question before the runs go again; empty when there is no run
// file to send (then sendAllAgainNothingText says so).
std::string sendAllAgainQuestion(const RunFilesTally& tally, std::string_view root);
std::string sendAllAgainNothingText(std::string_view root);
