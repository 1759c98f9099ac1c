// What the process has learned about run files, and the per-account sync that
// uploads the unfinished ones and books each outcome.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "upload.h"

// "rejected" answers after which a file is given up.
inline int maxAttempts = 3;

using Uploader = std::function<Result<UploadReply>(
    const std::string& endpoint, const std::string& steamID, const std::string& nickname,
    const std::vector<std::string>& files)>;

struct syncState {
  std::unordered_set<std::string> done;              // finished run files; a path once in stays
  std::unordered_map<std::string, int> attempts;     // "rejected" answers per file

  Uploader upload = uploadBatch;

  // Uploads the account's unfinished files batch by batch and books every
  // outcome; everything is reported through the log, nothing reaches the caller.
  void syncSteamID(const std::string& endpoint, const std::string& steamID,
                   const std::string& nickname, const std::vector<std::string>& files);
};

syncState newSyncState();
