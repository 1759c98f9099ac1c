// A feed signed with minisign 0.11 (Debian's), made once with
//   minisign -G -W -p a.pub -s a.key; minisign -G -W -p b.pub -s b.key
//   minisign -S [-l] -s a.key -m update.json -t "razuviz 0.2.0 update feed"
// (prehashed, and -l legacy), and with b.key for a key the build does not
// carry; the downloads are the bytes below, their sizes and SHA-256 in the feed.
#pragma once

#include <string_view>

inline constexpr std::string_view kFeedPublicKey =
    "untrusted comment: minisign public key 87C0C87D7D0BA64\n"
    "RWRkutDXhwx8CBbBiZYUTsrvDPunp7W2+iLxWcuJjqHTmSU/fJiR7W7c\n";
inline constexpr std::string_view kOtherPublicKey =
    "untrusted comment: minisign public key 846EF168840BB443\n"
    "RWRDtAuEaPFuhHdxKHiw5yqHcyFxOly0bk6dmDWoB6JlaAPnIVlpDL3s\n";
inline constexpr std::string_view kFeedJSON =
    "{\"version\": \"0.2.0\", \"minimum_version\": \"0.1.0\", \"downloads\": {\"setup\": {\"url\": "
    "\"https://downloads.example/razuviz-0.2.0-setup.exe\", \"size\": 35, \"sha256\": "
    "\"1d3876a39c2e0014c3675b4a054dbd62f12bba594e66e88a8c62d4ccd8e9cb6c\"}, \"tarball\": {\"url\": "
    "\"https://downloads.example/razuviz-0.2.0-linux-x86_64.tar.gz\", \"size\": 22, \"sha256\": "
    "\"74fc006c6668fbf1fa5c011a9ca3a050bfec6cd382909b94f3aacc62cef07db2\"}}}\n";
inline constexpr std::string_view kPrehashedSignature =
    "untrusted comment: signature from minisign secret key\n"
    "RURkutDXhwx8CK9AZBQevdAzIVVWjEb3Yhj3lixAXTJOyRfg2C7IVjgNnTOArIYc+at91N2l/f/"
    "GwuK9wY7vENpRu7QAu2iwxw8=\n"
    "trusted comment: razuviz 0.2.0 update feed\n"
    "Iqb+AZLc76Q3iVRAUN3l1mba5b7UpyH/OMtQtkpZNEaJf2ybq3bpJgPgkTJ5n7VX6Mh1RZbMDas0+UhN4Y4jDg==\n";
inline constexpr std::string_view kLegacySignature =
    "untrusted comment: signature from minisign secret key\n"
    "RWRkutDXhwx8CH96y1cgEc7Rb7c+bZCK1G9rAUrihHK8mtNWVP2P+QKVaYJMYr/ya+8U3jFXuuI2ybvdPW/"
    "EnZdo+VPk0AfGaAw=\n"
    "trusted comment: razuviz 0.2.0 update feed\n"
    "SPcx5H0aj0Dae+yDRLX1CKAPQN+rscL2JbX+7OTCjMspoBqdHAL40Wc1pkpqDxFZiVXVLkWPQy+L5tbTn8xyBA==\n";
inline constexpr std::string_view kOtherKeySignature =
    "untrusted comment: signature from minisign secret key\n"
    "RURDtAuEaPFuhALu7oLyRlhuHRGxtDux3TyprWlj9lJj5WG6M8yWrDt7GngCUWE1cEkBc4pbCuXizVS7eguRyoWR1i0TPu"
    "n6Lws=\n"
    "trusted comment: razuviz 0.2.0 update feed\n"
    "BZmXopAcMrKpU86g5mk3GtbrTibttN1+wm/GIY/MylMwP77YDRP+bCdqtHrVY7ncE7b5rvhiYp7UVgS0BbXCBQ==\n";
inline constexpr std::string_view kSetupBytes = "razuviz 0.2.0 setup, for the tests\n";
inline constexpr std::string_view kTarballBytes = "razuviz 0.2.0 tarball\n";
