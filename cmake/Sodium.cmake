# libsodium: the update feed's minisign signatures (Ed25519, BLAKE2b) and the
# SHA-256 of its downloads. razuviz_sodium is what a target links to have it:
# Debian's shared library in a build for this machine; in the builds that go
# to players, a static one, as for SQLite: Debian's libsodium.a in the static
# build, the one scripts/build-win-deps.sh builds from Debian's source in the
# Windows build.
add_library(razuviz_sodium INTERFACE)
if(WIN32 OR RAZUVIZ_LINUX_DEPS_PREFIX)
  find_path(Sodium_INCLUDE_DIR sodium.h REQUIRED)
  find_library(Sodium_LIBRARY NAMES libsodium.a REQUIRED)
  target_include_directories(razuviz_sodium SYSTEM INTERFACE ${Sodium_INCLUDE_DIR})
  target_link_libraries(razuviz_sodium INTERFACE ${Sodium_LIBRARY})
  # sodium.h declares its functions dllimport unless told the library is static.
  target_compile_definitions(razuviz_sodium INTERFACE SODIUM_STATIC)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(Sodium REQUIRED IMPORTED_TARGET libsodium)
  target_link_libraries(razuviz_sodium INTERFACE PkgConfig::Sodium)
endif()
