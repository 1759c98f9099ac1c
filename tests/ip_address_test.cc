// Reading IPv4 and IPv6 literals into their bytes, and refusing near misses.
#include "ip_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ascii.h"

namespace {

// "v4 " or "v6 " and the sixteen bytes in hex, or "refused".
std::string describe(const std::optional<IPAddress>& ip) {
  if (!ip) return "refused";
  std::string out = ip->family == IPAddress::Family::kIPv4 ? "v4 " : "v6 ";
  for (uint8_t byte : ip->bytes) {
    out += kLowerHexDigits[byte >> 4];
    out += kLowerHexDigits[byte & 0xF];
  }
  return out;
}

TEST(IPAddressTest, ReadsLiteralsIntoBytes) {
  struct Case {
    std::string in, want;
  };
  const std::string kRefused = "refused";
  for (const Case& c : std::vector<Case>{
           {"10.0.0.5", "v4 00000000000000000000ffff0a000005"},
           {"0.0.0.0", "v4 00000000000000000000ffff00000000"},
           {"255.255.255.255", "v4 00000000000000000000ffffffffffff"},
           {"::", "v6 00000000000000000000000000000000"},
           {"::1", "v6 00000000000000000000000000000001"},
           {"1::", "v6 00010000000000000000000000000000"},
           {"2001:DB8::7", "v6 20010db8000000000000000000000007"},
           {"2001:db8:0:0:1:0:0:7", "v6 20010db8000000000001000000000007"},
           {"1:2:3:4:5:6:7:8", "v6 00010002000300040005000600070008"},
           {"1:2:3:4:5:6:7::", "v6 00010002000300040005000600070000"},
           {"::2:3:4:5:6:7:8", "v6 00000002000300040005000600070008"},
           {"ffff:0:0::abcd", "v6 ffff000000000000000000000000abcd"},
           // The last 32 bits in dotted decimal; the family stays as written.
           {"::ffff:10.0.0.5", "v6 00000000000000000000ffff0a000005"},
           {"1:2:3:4:5:6:1.2.3.4", "v6 00010002000300040005000601020304"},
           {"1:2:3:4:5::1.2.3.4", "v6 00010002000300040005000001020304"},
           // IPv4 near misses: leading zeros (octal elsewhere), too few or many fields.
           {"010.0.0.1", kRefused},
           {"10.0.0.01", kRefused},
           {"10.0.0.256", kRefused},
           {"10.0.0", kRefused},
           {"10.0.0.1.2", kRefused},
           {"10.0.0.", kRefused},
           {".10.0.0.1", kRefused},
           {"10..0.1", kRefused},
           {"1000.0.0.1", kRefused},
           {"10.0.0.1 ", kRefused},
           {"0x0a.0.0.1", kRefused},
           {"167772161", kRefused},
           // IPv6 near misses.
           {"", kRefused},
           {":", kRefused},
           {":::", kRefused},
           {"1::2::3", kRefused},
           {"1:2:3:4:5:6:7", kRefused},
           {"1:2:3:4:5:6:7:8:9", kRefused},
           {"1:2:3:4:5:6:7:8::", kRefused},
           {"::1:2:3:4:5:6:7:8", kRefused},
           {"1:2:3:4::5:6:7:8", kRefused},
           {"12345::", kRefused},
           {"::g", kRefused},
           {":1::2", kRefused},
           {"1::2:", kRefused},
           {"1:", kRefused},
           {"[::1]", kRefused},
           {"fe80::1%25en0", kRefused},
           {"fe80::1%en0", kRefused},
           {"1:2:3:4:5:6:7:1.2.3.4", kRefused},
           {"1:2:3:4:5:6::1.2.3.4", kRefused},
           {"1.2.3.4::", kRefused},
           {"::1.2.3.4:5", kRefused},
           {"::ffff:010.0.0.5", kRefused},
       }) {
    EXPECT_EQ(describe(parseIPAddress(c.in)), c.want) << c.in;
  }
}

TEST(IPAddressTest, EachFamilyAlone) {
  EXPECT_EQ(describe(parseIPv4Address("10.0.0.5")), "v4 00000000000000000000ffff0a000005");
  EXPECT_FALSE(parseIPv4Address("::ffff:10.0.0.5"));
  EXPECT_EQ(describe(parseIPv6Address("::ffff:10.0.0.5")), "v6 00000000000000000000ffff0a000005");
  EXPECT_FALSE(parseIPv6Address("10.0.0.5"));
}

TEST(IPAddressTest, LoopbackAndIPv4Mapped) {
  struct Case {
    std::string in;
    bool mapped, loopback;
  };
  for (const Case& c : std::vector<Case>{
           {"127.0.0.1", true, true},
           {"127.200.0.9", true, true},
           {"128.0.0.1", true, false},
           {"::ffff:127.0.0.1", true, true},
           {"::1", false, true},
           {"::", false, false},
           {"::2", false, false},
           {"1::1", false, false},
           {"::fffe:127.0.0.1", false, false},
           {"::127.0.0.1", false, false},
       }) {
    std::optional<IPAddress> ip = parseIPAddress(c.in);
    ASSERT_TRUE(ip) << c.in;
    EXPECT_EQ(ip->isIPv4Mapped(), c.mapped) << c.in;
    EXPECT_EQ(ip->isLoopback(), c.loopback) << c.in;
  }
}

}  // namespace
