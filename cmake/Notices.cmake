# razuviz-notices, which runs razuviz for the Linux user unit and shows the
# desktop's notices (Linux only), and its portable units, unit-tested with the
# agent's.
add_library(razuviz_notices_core STATIC
  cmd/razuviz-notices/child_command.cc
  cmd/razuviz-notices/notice_watch.cc
  cmd/razuviz-notices/notify_call.cc
  cmd/razuviz-notices/save_root_follow.cc)
target_include_directories(razuviz_notices_core PUBLIC cmd/razuviz-notices)
# razuviz's lines read as the Windows icon reads them, and razuviz started and
# stopped, by the agents' core.
target_link_libraries(razuviz_notices_core PUBLIC razuviz_agent_core)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_executable(razuviz-notices
    cmd/razuviz-notices/desktop_linux.cc
    cmd/razuviz-notices/main.cc
    cmd/razuviz-notices/relay_linux.cc
    cmd/razuviz-notices/session_bus_linux.cc)
  # dlopen: libdbus-1 is loaded at run time, where the system has it.
  target_link_libraries(razuviz-notices PRIVATE razuviz_notices_core ${CMAKE_DL_LIBS})
  # Only what it calls. libcurl and SQLite are out of its reach (the agent's
  # core links only razuviz's contract), but the units it takes from the
  # generic library, the contract and the agent's core hold much that it never
  # calls (most of the platform layer, the URL parser): with a
  # section per function the link drops that, and the static program is
  # 400 KB, not 630 KB; about 80 KB of it are razuviz's option parser and
  # save-folder search, with which it reads razuviz's arguments and follows
  # the save folder. razuviz's own link keeps everything, as before.
  foreach(library razuviz_base razuviz_contract razuviz_agent_core razuviz_notices_core)
    target_compile_options(${library} PRIVATE -ffunction-sections -fdata-sections)
  endforeach()
  target_compile_options(razuviz-notices PRIVATE -ffunction-sections -fdata-sections)
  target_link_options(razuviz-notices PRIVATE -Wl,--as-needed -Wl,--gc-sections)
endif()

if(RAZUVIZ_TESTS)
  razuviz_add_unit_tests(razuviz_notices_tests razuviz_notices_core
    tests/notices_command_test.cc
    tests/notices_notify_call_test.cc
    tests/notices_save_root_follow_test.cc
    tests/notices_watch_test.cc
    tests/support/log_time.cc)
endif()
