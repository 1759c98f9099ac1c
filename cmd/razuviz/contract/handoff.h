// What an agent hands razuviz besides its arguments: two variables of its environment and, on
// Windows, the event that asks razuviz to stop. razuviz reads them, the agents set them, and
// both spell them through here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The folder of the record of finished runs; without it razuviz keeps no record.
inline constexpr std::string_view kStateDirVariable = "RAZUVIZ_STATE_DIR";

// Marker files in that folder. `forget`, left by an agent for the player, makes razuviz's
// next start forget the record and send every run again; razuviz removes it. `just-installed`,
// left by an install, asks the agent to tell the first upload after it.
inline constexpr std::string_view kForgetMarker = "forget";
inline constexpr std::string_view kJustInstalledMarker = "just-installed";

// The endpoint's password, as the URL writes it (percent-encoded), for an endpoint whose
// argument names its user without one. Any user can read a process's arguments (ps,
// /proc/PID/cmdline); only its owner can read its environment.
inline constexpr std::string_view kPasswordVariable = "RAZUVIZ_ENDPOINT_PASSWORD";

// An endpoint split for handing on: the URL less its password ("https://user@host/"), and
// the password as written; empty when the URL has none.
struct EndpointHandoff {
  std::string endpoint;
  std::string password;
};
EndpointHandoff splitEndpointPassword(std::string_view url);

// A command line for razuviz (the program first) with every endpoint in it (-endpoint URL,
// -endpoint=URL, one dash or two) less its password, and the password of the last, which is
// the one razuviz reads; empty when that one has none. Both agents start razuviz so.
struct ArgumentsHandoff {
  std::vector<std::string> args;
  std::string password;
};
ArgumentsHandoff withoutEndpointPasswords(std::vector<std::string> args);

// `url` with `password` put back when it names a user without a password; otherwise `url`
// as it is. Like redactPassword, it reads the text only as far as the user info.
std::string withEndpointPassword(std::string_view url, std::string_view password);

// The event that asks the razuviz of this process ID to stop, on Windows:
// "Local\razuviz-stop-<pid>". razuviz makes it at its start.
std::string stopEventName(unsigned long processID);
