# razuvizw.exe, the windowless agent that keeps razuviz.exe -watch running
# (Windows only), and its portable parts, which the unit tests check on every
# system.
add_library(razuviz_agent_core STATIC
  cmd/razuvizw/agent_banner.cc
  cmd/razuvizw/cleaned_folder.cc
  cmd/razuvizw/command_line.cc
  cmd/razuvizw/line_splitter.cc
  cmd/razuvizw/option_check.cc
  cmd/razuvizw/restart_policy.cc
  cmd/razuvizw/run_files.cc
  cmd/razuvizw/tray_state.cc cmd/agent/options_file.cc)
target_include_directories(razuviz_agent_core PUBLIC cmd/razuvizw)
# What razuviz shows its agents: its own reading of its options, to check a
# player's before -install registers them, and its lines, which the agent reads.
# Not the program itself: no sync pass, HTTP client, libcurl or SQLite, and no
# program header on the include path (the agent_layering test shows it).
target_link_libraries(razuviz_agent_core PUBLIC razuviz_contract razuviz_base)

if(WIN32)
  add_executable(razuvizw WIN32
    cmd/razuvizw/agent_instance_win32.cc
    cmd/razuvizw/agent_log_win32.cc
    cmd/razuvizw/autostart_win32.cc
    cmd/razuvizw/child_process_win32.cc
    cmd/razuvizw/commands_win32.cc
    cmd/razuvizw/first_start_win32.cc
    cmd/razuvizw/main_win32.cc
    cmd/razuvizw/report_win32.cc
    cmd/razuvizw/start_place_win32.cc
    cmd/razuvizw/supervisor_win32.cc
    cmd/razuvizw/tray_agent_win32.cc
    cmd/razuvizw/tray_icon_win32.cc
    cmd/razuvizw/razuvizw.rc
    cmd/razuvizw/first_start.rc)
  # windres writes no depfile: the dialog's control ids must rebuild it.
  set_source_files_properties(cmd/razuvizw/first_start.rc PROPERTIES
    OBJECT_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cmd/razuvizw/first_start_resources.h)
  # GUI subsystem (-mwindows through WIN32 above) with wWinMain: no console,
  # and the command line in UTF-16.
  target_link_options(razuvizw PRIVATE -municode)
  target_compile_options(razuvizw PRIVATE -municode)
  target_link_libraries(razuvizw PRIVATE razuviz_agent_core ole32 shell32 advapi32 user32)
  target_compile_definitions(razuvizw PRIVATE RAZUVIZ_VERSION="${PROJECT_VERSION}")
  if(RAZUVIZ_TEST_BUILD)
    target_compile_definitions(razuvizw PRIVATE RAZUVIZ_TEST_BUILD=1)
  endif()
  set_source_files_properties(cmd/razuvizw/razuvizw.rc PROPERTIES
    COMPILE_DEFINITIONS "RAZUVIZ_VERSION_MAJOR=${PROJECT_VERSION_MAJOR};RAZUVIZ_VERSION_MINOR=${PROJECT_VERSION_MINOR};RAZUVIZ_VERSION_PATCH=${PROJECT_VERSION_PATCH}"
    OBJECT_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/cmd/razuvizw/razuvizw.manifest;${CMAKE_CURRENT_SOURCE_DIR}/cmd/razuvizw/agent_resources.h;${CMAKE_CURRENT_SOURCE_DIR}/packaging/icons/razuviz.ico;${CMAKE_CURRENT_SOURCE_DIR}/packaging/icons/razuviz_attention.ico")
  set_property(TARGET razuvizw APPEND PROPERTY INCLUDE_DIRECTORIES ${CMAKE_CURRENT_SOURCE_DIR}/cmd/razuvizw)
  # The agent starts the razuviz.exe beside it.
  add_dependencies(razuvizw razuviz)
endif()

if(RAZUVIZ_TESTS)
  set(agent_test_sources
    tests/agent_banner_test.cc
    tests/agent_cleaned_folder_test.cc
    tests/agent_command_line_test.cc
    tests/agent_line_splitter_test.cc
    tests/agent_option_check_test.cc
    tests/agent_restart_policy_test.cc
    tests/agent_run_files_test.cc
    tests/agent_tray_state_test.cc
    tests/support/log_time.cc)
  if(WIN32)
    # The command lines read back by Windows' own parser.
    list(APPEND agent_test_sources tests/agent_command_line_win32_test.cc)
  endif()
  razuviz_add_unit_tests(razuviz_agent_tests razuviz_agent_core ${agent_test_sources})

  # The agent's end-to-end suites run only where razuvizw.exe is built (under
  # wine in the cross build); elsewhere they report themselves skipped (77).
  set(agent_wrapper "")
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " agent_wrapper)
  endif()
  set(agent_binary "")
  set(end_process "")
  set(agent_driver "")
  if(WIN32)
    set(agent_binary "$<TARGET_FILE:razuvizw>")
    # end_process.exe ends razuviz.exe with a status of the test's choosing, as
    # "End task" does; agent_driver.exe sends the icon's menu commands and fills
    # in the first-start dialog, as a player's clicks would.
    foreach(tool end_process agent_driver)
      add_executable(${tool} tests/e2e/${tool}_win32.cc)
      target_include_directories(${tool} PRIVATE cmd/razuvizw)
      target_link_libraries(${tool} PRIVATE razuviz_base)
      target_link_options(${tool} PRIVATE -municode)
      set(${tool} "$<TARGET_FILE:${tool}>")
    endforeach()
  endif()
  # The agent's suite, and its icon's, in a virtual desktop of wine's on Xvfb.
  foreach(suite agent tray)
    add_test(NAME e2e_${suite}
             COMMAND ${RAZUVIZ_E2E_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/test_${suite}.py
             WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e)
    set_tests_properties(e2e_${suite} PROPERTIES
      TIMEOUT 300
      SKIP_RETURN_CODE 77
      LABELS e2e
      RESOURCE_LOCK e2e_timing
      ENVIRONMENT "RAZUVIZ_BIN=$<TARGET_FILE:razuviz>;RAZUVIZW_BIN=${agent_binary};RAZUVIZ_END_PROCESS=${end_process};RAZUVIZ_AGENT_DRIVER=${agent_driver};RAZUVIZ_E2E_WRAPPER=${agent_wrapper};RAZUVIZ_TEST_BUILD=$<BOOL:${RAZUVIZ_TEST_BUILD}>;PYTHONDONTWRITEBYTECODE=1")
  endforeach()
endif()
