# razuviz-watch, the Linux agent: the systemd user unit's start of razuviz
# with the player's options, its desktop notices, and the forms for the player
# and install.sh (Linux only); its portable units, unit-tested with the
# agent's.
add_library(razuviz_watch_core STATIC
  cmd/razuviz-watch/child_command.cc
  cmd/razuviz-watch/notice_watch.cc
  cmd/razuviz-watch/notify_call.cc
  cmd/razuviz-watch/save_root_follow.cc
  cmd/razuviz-watch/status_lines.cc
  cmd/razuviz-watch/update_record.cc)
target_include_directories(razuviz_watch_core PUBLIC cmd/razuviz-watch)
# razuviz's lines read as the Windows icon reads them, razuviz started and
# stopped, and the options file read, by the agents' core.
target_link_libraries(razuviz_watch_core PUBLIC razuviz_agent_core)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_executable(razuviz-watch
    cmd/razuviz-watch/command_posix.cc
    cmd/razuviz-watch/desktop_linux.cc
    cmd/razuviz-watch/file_tail_posix.cc
    cmd/razuviz-watch/forget_linux.cc
    cmd/razuviz-watch/lines_source_linux.cc
    cmd/razuviz-watch/main_linux.cc
    cmd/razuviz-watch/processes_linux.cc
    cmd/razuviz-watch/relay_linux.cc
    cmd/razuviz-watch/session_bus_linux.cc
    cmd/razuviz-watch/status_linux.cc
    cmd/razuviz-watch/update_check_linux.cc
    cmd/razuviz-watch/update_command_linux.cc
    cmd/razuviz-watch/update_watch_linux.cc
    cmd/razuviz-watch/user_unit_linux.cc
    cmd/razuviz-watch/watch_linux.cc)
  # dlopen: libdbus-1 is loaded at run time, where the system has it.
  target_link_libraries(razuviz-watch PRIVATE razuviz_watch_core ${CMAKE_DL_LIBS})
  # --version says the packages' version: <version>-testbuild in a test build.
  set(watch_version ${PROJECT_VERSION})
  if(RAZUVIZ_TEST_BUILD)
    set(watch_version ${PROJECT_VERSION}-testbuild)
  endif()
  target_compile_definitions(razuviz-watch PRIVATE RAZUVIZ_WATCH_VERSION="${watch_version}")
  # Only what it calls. SQLite is out of its reach (the agent's core links
  # razuviz's contract, the HTTP client and libsodium, not the program), and
  # the units it takes from the generic library, the contract, the HTTP client
  # and the agent's core hold much that it never calls (most of the platform
  # layer, the URL parser): with a section per function the link drops that.
  # Without the update feed the static program is 540 KB stripped (its /proc
  # and file reading by read(2): iostreams would add 450 KB); about 80 KB of it
  # are razuviz's option parser and save-folder search, with which it reads
  # razuviz's arguments and follows the save folder. The feed's check takes it
  # to 7.9 MB: the HTTP client's GET brings in libcurl and OpenSSL, 7.1 MB,
  # and libsodium's signature check and digests add 210 KB (measured by a link
  # that keeps HTTPClient::get and those calls). razuviz's own link keeps
  # everything, as before.
  foreach(library razuviz_base razuviz_contract razuviz_http razuviz_agent_core
          razuviz_watch_core)
    target_compile_options(${library} PRIVATE -ffunction-sections -fdata-sections)
  endforeach()
  target_compile_options(razuviz-watch PRIVATE -ffunction-sections -fdata-sections)
  target_link_options(razuviz-watch PRIVATE -Wl,--as-needed -Wl,--gc-sections)
endif()

if(RAZUVIZ_TESTS)
  razuviz_add_unit_tests(razuviz_watch_tests razuviz_watch_core
    tests/notices_command_test.cc
    tests/notices_notify_call_test.cc
    tests/notices_save_root_follow_test.cc
    tests/notices_watch_test.cc
    tests/watch_status_lines_test.cc
    tests/watch_update_record_test.cc
    tests/support/log_time.cc)
endif()
