// razuviz started without -save-root watches the save folder its search found
// at its start (defaultSaveRoot): on a Steam library on an SD card, say. When
// that folder goes (the card is taken out), razuviz would fail every pass
// until it is started again; the search may find another folder by then (the
// main library's), and then razuviz-watch starts razuviz again to watch it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "duration.h"

class SaveRootFollow {
 public:
  using Time = std::chrono::steady_clock::time_point;

  // At most one new start in this long, whatever the folders do.
  static constexpr Duration kRestartGap = kMinute;

  struct Seams {
    std::function<std::string()> findDefault;  // the search razuviz makes at its start
    std::function<bool(const std::string&)> isFolder;
  };

  // `follows`: razuviz was started without -save-root (takesDefaultSaveRoot).
  SaveRootFollow(bool follows, Seams seams);

  // razuviz starts (again) now, `restart` when it is started anew; it looks for the folder the
  // search finds now.
  void started(Time now, bool restart);

  // A line of razuviz's output; true when razuviz is to be started again,
  // on the folder the search finds now.
  bool wantsRestart(std::string_view line, Time now);

 private:
  bool follows_;
  Seams seams_;
  std::string root_;               // the folder razuviz watches
  std::optional<Time> restarted_;  // when it was last started again
};
