# The agents' core: what razuvizw.exe (cmd/razuvizw) and razuviz-watch
# (cmd/razuviz-watch) both do with the razuviz they run: start and stop it
# (child_process.h, a back end per system), read its lines (line_splitter,
# output_watch, agent_state), start it again (restart_policy), check and log
# what it is given (option_check, agent_banner), read the player's options
# file (options_file), count what "Send all runs
# again" would send (run_files), and check the signed update feed (update_*,
# feed_signature, versions). It sits below both agents and knows neither:
# only its own folder, razuviz's contract and the generic library are on its
# include path (the agent_layering tests show it).
add_library(razuviz_agent_core STATIC
  cmd/agent/agent_banner.cc
  cmd/agent/agent_state.cc
  cmd/agent/feed_signature.cc
  cmd/agent/feed_value.cc
  cmd/agent/line_splitter.cc
  cmd/agent/option_check.cc
  cmd/agent/options_file.cc
  cmd/agent/output_watch.cc
  cmd/agent/pass_watch.cc
  cmd/agent/restart_policy.cc
  cmd/agent/run_files.cc
  cmd/agent/sha256.cc
  cmd/agent/update_check.cc
  cmd/agent/update_feed.cc
  cmd/agent/update_schedule.cc
  cmd/agent/update_settings.cc
  cmd/agent/update_source_http.cc
  cmd/agent/update_wording.cc
  cmd/agent/versions.cc
  cmd/agent/windows_arguments.cc)
if(WIN32)
  target_sources(razuviz_agent_core PRIVATE cmd/agent/child_process_win32.cc)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  target_sources(razuviz_agent_core PRIVATE
    cmd/agent/child_process_posix.cc
    cmd/agent/options_file_posix.cc
    cmd/agent/stop_signals_posix.cc)
endif()
target_include_directories(razuviz_agent_core PUBLIC cmd/agent)
# What razuviz shows its agents: its own reading of its options, to check a
# player's before -install registers them, and its lines, which the agents read;
# the HTTP client (libcurl) and libsodium, with which they fetch and check the
# update feed. Not the program itself: no sync pass or SQLite.
target_link_libraries(razuviz_agent_core PUBLIC razuviz_contract razuviz_http razuviz_sodium
  razuviz_base)
# The build's own feed and the key that signs it (cmake/UpdateFeed.cmake).
target_compile_definitions(razuviz_agent_core PRIVATE
  RAZUVIZ_BUILT_IN_UPDATE_FEED="${RAZUVIZ_UPDATE_FEED}"
  RAZUVIZ_BUILT_IN_UPDATE_KEY="${RAZUVIZ_UPDATE_KEY}")

if(RAZUVIZ_TESTS)
  set(agent_test_sources
    tests/agent_banner_test.cc
    tests/agent_feed_signature_test.cc
    tests/agent_line_splitter_test.cc
    tests/agent_option_check_test.cc
    tests/agent_options_file_test.cc
    tests/agent_output_watch_test.cc
    tests/agent_pass_watch_test.cc
    tests/agent_restart_policy_test.cc
    tests/agent_run_files_test.cc
    tests/agent_state_test.cc
    tests/agent_update_check_test.cc
    tests/agent_update_feed_test.cc
    tests/agent_update_schedule_test.cc
    tests/agent_update_settings_test.cc
    tests/agent_update_wording_test.cc
    tests/agent_versions_test.cc
    tests/agent_windows_arguments_test.cc
    tests/support/log_time.cc)
  if(WIN32)
    # The command lines read back by Windows' own parser; real children, cmd.exe's.
    list(APPEND agent_test_sources
      tests/agent_child_process_win32_test.cc
      tests/agent_windows_arguments_win32_test.cc)
  elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # Real children, started with the shell's tools.
    list(APPEND agent_test_sources tests/agent_child_process_posix_test.cc)
  endif()
  razuviz_add_unit_tests(razuviz_agent_tests razuviz_agent_core ${agent_test_sources})

  # The agents' layers: the core below both agents, which know only it and
  # not each other, and none of them the program (agent_layering, in
  # cmake/Tests.cmake, shows the core's). Each library's include path is its
  # sources' (the executables add only their own folder), so a header of
  # razuvizw's (cleaned_folder.h), of razuviz-watch's (notice_watch.h) or of
  # the program's (driver.h) out of its reach cannot be included.
  razuviz_add_layering_check(agent_layering_core_windows razuviz_agent_core cleaned_folder.h)
  razuviz_add_layering_check(agent_layering_core_linux razuviz_agent_core notice_watch.h)
  razuviz_add_layering_check(agent_layering_windows_linux razuvizw_core notice_watch.h)
  razuviz_add_layering_check(agent_layering_windows_program razuvizw_core driver.h)
  razuviz_add_layering_check(agent_layering_linux_windows razuviz_watch_core cleaned_folder.h)
  razuviz_add_layering_check(agent_layering_linux_program razuviz_watch_core driver.h)
endif()
