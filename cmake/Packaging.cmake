# What the players download. `cpack` in a build folder makes it:
#   Windows: razuviz-<version>-win64.zip, razuviz.exe and razuvizw.exe with the
#            players' README.txt and the licences;
#   Linux:   razuviz_<version>_amd64.deb, the program, its man page, a
#            systemd user unit, razuviz-watch on PATH and the maintainer
#            scripts that stop and disable the players' units on removal;
#   Linux, the static preset: razuviz-<version>-linux-x86_64.tar.gz, the program
#            that needs only glibc, its agent razuviz-watch and install.sh, README.txt
#            and the licences, in a folder of the same name.
# The version is project(VERSION) in CMakeLists.txt; a test build
# (RAZUVIZ_TEST_BUILD) says so in every name: <version>-testbuild, and for
# the .deb <version>~testbuild, which sorts before <version>.

# The players' README: which service this build talks to, then doc/manual.md,
# the players' guide and command-line reference, whole.
if(RAZUVIZ_TEST_BUILD)
  set(package_version ${PROJECT_VERSION}-testbuild)
  set(service_line "TEST BUILD, not for players: this razuviz uploads to ${RAZUVIZ_DEFAULT_ENDPOINT}, a service for tests. Take the downloads of a release instead.")
else()
  set(package_version ${PROJECT_VERSION})
  set(service_line "This razuviz uploads to the scoring service at ${RAZUVIZ_DEFAULT_ENDPOINT} (-endpoint chooses another).")
endif()
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/doc/manual.md manual_text)
# The texts go in as variables, so nothing in the manual is taken for a
# placeholder; the file is written only when it changes.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/packaging/README.txt
     CONTENT "@service_line@\n\n@manual_text@" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/doc/manual.md)

set(CPACK_PACKAGE_NAME razuviz)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "razuviz developers <razuviz@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "uploads Brindlemoor run files to the scoring service")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  install(TARGETS razuviz razuvizw RUNTIME DESTINATION .)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/README.txt LICENSE THIRD_PARTY_NOTICES.md
          DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME razuviz-${package_version}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  include(CPack)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND RAZUVIZ_LINUX_DEPS_PREFIX)
  # The tarball for every distribution; install.sh comes from packaging/linux
  # (scripts/release.sh refuses to make a release without it).
  install(TARGETS razuviz razuviz-watch RUNTIME DESTINATION .)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/linux/install.sh)
    install(PROGRAMS packaging/linux/install.sh DESTINATION .)
  endif()
  install(FILES ${CMAKE_BINARY_DIR}/packaging/README.txt LICENSE THIRD_PARTY_NOTICES.md
          DESTINATION .)
  set(CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGE_FILE_NAME razuviz-${package_version}-linux-x86_64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  include(CPack)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  # The man page: the fixed text of packaging/linux/razuviz.1.in with the
  # options as the built program lists them.
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/packaging/razuviz.1.gz
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/packaging/linux/make_manpage.py
            $<TARGET_FILE:razuviz> ${PROJECT_VERSION}
            ${CMAKE_CURRENT_SOURCE_DIR}/packaging/linux/razuviz.1.in
            ${CMAKE_BINARY_DIR}/packaging/razuviz.1
    COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/packaging/razuviz.1
    DEPENDS razuviz ${CMAKE_CURRENT_SOURCE_DIR}/packaging/linux/make_manpage.py
            ${CMAKE_CURRENT_SOURCE_DIR}/packaging/linux/razuviz.1.in
    COMMENT "man page razuviz.1"
    VERBATIM)
  add_custom_target(razuviz_manpage ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/razuviz.1.gz)

  install(TARGETS razuviz RUNTIME DESTINATION bin)
  install(TARGETS razuviz-watch RUNTIME DESTINATION libexec/razuviz)
  # razuviz-watch --status on the player's PATH.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging/bin)
  file(CREATE_LINK ../libexec/razuviz/razuviz-watch ${CMAKE_BINARY_DIR}/packaging/bin/razuviz-watch
       SYMBOLIC)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/bin/razuviz-watch DESTINATION bin)
  install(FILES packaging/linux/razuviz.service DESTINATION lib/systemd/user)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/razuviz.1.gz DESTINATION share/man/man1)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/README.txt LICENSE THIRD_PARTY_NOTICES.md
          DESTINATION share/doc/razuviz)
  install(FILES LICENSE DESTINATION share/doc/razuviz RENAME copyright)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
  if(RAZUVIZ_TEST_BUILD)
    set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION}~testbuild)
  endif()
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # razuviz_<version>_amd64.deb
  set(CPACK_DEBIAN_PACKAGE_SECTION games)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # libcurl and libc from dpkg-shlibdeps
  # razuviz-watch loads libdbus when it is there (no link to it): desktop notices.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libdbus-1-3)
  # Removal stops the players' running units, ends their processes that run the
  # package's files, and disables the units (no dangling links).
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
      ${CMAKE_CURRENT_SOURCE_DIR}/packaging/linux/deb/prerm
      ${CMAKE_CURRENT_SOURCE_DIR}/packaging/linux/deb/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # The lines after the summary; CPack indents them.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "razuviz finds the game's run files, uploads the unfinished ones and logs\nthe service's verdict. A systemd user unit keeps it running in watch mode:\nsystemctl --user enable --now razuviz")
  include(CPack)
endif()

# release.sh's endpoint rule, through its dry run, which builds nothing, and its check
# of the static libraries' versions.
if(RAZUVIZ_TESTS AND NOT CMAKE_CROSSCOMPILING)
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  add_test(NAME release_endpoint
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tests/release_test.py)
endif()
