#include "notify_call.h"

#include <optional>

#include "ascii.h"
#include "format.h"
#include "percent_encoding.h"
#include "utf8.h"

namespace {

// D-Bus refuses a string that is not UTF-8; a log line may hold any bytes.
std::string validUTF8(std::string_view text) {
  if (isValidUTF8(text)) return std::string(text);
  std::string out;
  while (!text.empty()) {
    DecodedRune rune = decodeRune(text);
    appendRune(out, rune.rune);
    text.remove_prefix(rune.size);
  }
  return out;
}

// The bytes an address value may hold as they are.
bool isPlainInBusAddress(char c) {
  return isASCIIDigit(c) || isASCIILetter(c) ||
         std::string_view("-_/.\\*").find(c) != std::string_view::npos;
}

}  // namespace

NotifyCall notifyCall(const AgentNotice& notice) {
  NotifyCall call;
  call.appName = "razuviz";
  call.summary = validUTF8(notice.title);
  call.body = escapeMarkup(validUTF8(notice.text));
  // Good news need not interrupt a game; a fault should be seen, but never
  // "critical", which some desktops keep on screen until it is clicked.
  call.urgency = notice.warning ? 1 : 0;
  return call;
}

void ShownNotices::shown(const std::string& title, uint32_t id) { ids_[title] = id; }

std::optional<CloseCall> ShownNotices::closeCall(const AgentNotice& withdrawal) {
  auto shown = ids_.find(withdrawal.title);
  if (shown == ids_.end()) return std::nullopt;
  CloseCall call{shown->second};
  ids_.erase(shown);
  return call;
}

std::string escapeMarkup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string escapeBusAddressValue(std::string_view value) {
  return percentEncode(value, isPlainInBusAddress, HexDigitCase::kLower);
}

Result<std::string> sessionBusAddress(const EnvLookup& env,
                                      const std::function<bool(const std::string&)>& isSocket) {
  std::optional<std::string> address = env("DBUS_SESSION_BUS_ADDRESS");
  if (address && !address->empty()) return *address;
  std::optional<std::string> runtimeDir = env("XDG_RUNTIME_DIR");
  if (!runtimeDir || runtimeDir->empty()) {
    return Error("no session bus: neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set");
  }
  std::string socket = *runtimeDir + "/bus";
  if (!isSocket(socket)) {
    return Error(
        format("no session bus: DBUS_SESSION_BUS_ADDRESS is not set and %s is no socket", socket));
  }
  // The address syntax escapes bytes outside a small set; a runtime folder
  // is /run/user/<uid>, which needs none, but a test's may.
  return "unix:path=" + escapeBusAddressValue(socket);
}
