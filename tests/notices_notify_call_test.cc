#include <gtest/gtest.h>

#include <string>

#include "fake_env.h"
#include "notify_call.h"

namespace {

TEST(NotifyCall, ANoticeBecomesTheArgumentsOfNotify) {
  NotifyCall want;
  want.appName = "razuviz";
  want.summary = "razuviz works";
  want.body = "2 runs stored";
  want.urgency = 0;
  EXPECT_EQ(notifyCall({"razuviz works", "2 runs stored", false}), want);

  NotifyCall fault = notifyCall({"razuviz cannot upload", "since 13:00", true});
  EXPECT_EQ(fault.urgency, 1) << "a fault is normal, never critical (kept on screen)";
  EXPECT_EQ(fault.replacesID, 0u);
  EXPECT_EQ(fault.expireTimeout, -1);
}

TEST(NotifyCall, TheBodyShowsMarkupCharactersAndOddBytesAsText) {
  // \xff cannot occur in UTF-8, and the \xc3 further down starts a two-byte character that is cut
  // off. Either becomes U+FFFD, the bytes EF BF BD, since D-Bus strings must be valid UTF-8.
  NotifyCall call =
      notifyCall({"razuviz stopped", "flag provided but not defined: -<b>&x\xff", true});
  EXPECT_EQ(call.body, "flag provided but not defined: -&lt;b&gt;&amp;x\xEF\xBF\xBD");
  EXPECT_EQ(notifyCall({"a\xc3", "", false}).summary, "a\xEF\xBF\xBD");
}

TEST(NotifyCall, AWithdrawalClosesTheLastNoticeShownUnderItsTitleOnce) {
  ShownNotices shown;
  const AgentNotice withdrawal{"razuviz cannot upload", "", false, true};
  EXPECT_EQ(shown.closeCall(withdrawal), std::nullopt) << "nothing shown: nothing to close";
  shown.shown("razuviz works", 3);
  shown.shown("razuviz cannot upload", 4);
  shown.shown("razuviz cannot upload", 9);
  EXPECT_EQ(shown.closeCall(withdrawal), CloseCall{9});
  EXPECT_EQ(shown.closeCall(withdrawal), std::nullopt) << "closed once";
  EXPECT_EQ(shown.closeCall({"razuviz works", "", false, true}), CloseCall{3});
}

TEST(SessionBusAddress, TheVariableFirstThenTheUserManagersSocket) {
  auto socketAt = [](const std::string& want) {
    return [want](const std::string& path) { return path == want; };
  };
  // The first case has a socket as well and the variable still wins. An empty variable counts as
  // unset, and a space in the folder's name becomes %20.
  struct Case {
    Env env;
    std::string socket;  // the one path that is a socket
    std::string want;    // the address, or the error
  } cases[] = {
      {{{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/tmp/b"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}},
       "/run/user/1000/bus",
       "unix:path=/tmp/b"},
      {{{"DBUS_SESSION_BUS_ADDRESS", ""}, {"XDG_RUNTIME_DIR", "/run/user/1000"}},
       "/run/user/1000/bus",
       "unix:path=/run/user/1000/bus"},
      {{{"XDG_RUNTIME_DIR", "/tmp/my run"}}, "/tmp/my run/bus", "unix:path=/tmp/my%20run/bus"},
      {{{"XDG_RUNTIME_DIR", "/run/user/1000"}},
       "",
       "no session bus: DBUS_SESSION_BUS_ADDRESS is not set and /run/user/1000/bus is no socket"},
      {{},
       "/run/user/1000/bus",
       "no session bus: neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set"},
  };
  for (const Case& c : cases) {
    Result<std::string> address = sessionBusAddress(lookupIn(c.env), socketAt(c.socket));
    EXPECT_EQ(address ? *address : address.error().message(), c.want);
  }
}

TEST(SessionBusAddress, EscapesWhatAnAddressValueCannotHold) {
  EXPECT_EQ(escapeBusAddressValue("/run/user/1000/bus"), "/run/user/1000/bus");
  // Escaping goes byte by byte: é is the two bytes C3 A9 and comes out as %c3%a9.
  EXPECT_EQ(escapeBusAddressValue("/a b,c=d;\xc3\xa9"), "/a%20b%2cc%3dd%3b%c3%a9");
}

}  // namespace
