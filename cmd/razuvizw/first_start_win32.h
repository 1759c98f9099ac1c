// The dialog a double-click on razuvizw.exe shows while nothing is
// registered: the nickname, the save folder and whether to start at log-on,
// instead of a command line the player would have to type.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "error.h"

struct FirstStartChoice {
  std::wstring nickname;
  std::wstring saveRoot;
  bool startAtLogOn = true;
};

// Returns the text to show for a choice razuviz would refuse, empty for one it accepts.
using FirstStartRefusal = std::function<std::string(const FirstStartChoice&)>;

// Shows the dialog filled in from `initial` until the player cancels it
// (nullopt) or presses OK on a choice with a nickname that `refusal` accepts;
// a refused choice stays in the dialog, with the refusal shown over it. An
// error when the dialog cannot be shown at all.
Result<std::optional<FirstStartChoice>> askFirstStart(const FirstStartChoice& initial,
                                                      const FirstStartRefusal& refusal);
