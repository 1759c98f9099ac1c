# razuvizw.exe, the windowless agent that keeps razuviz.exe -watch running
# (Windows only), and its portable parts, which the unit tests check on every
# system.
add_library(razuviz_agent_core STATIC
  cmd/razuvizw/command_line.cc
  cmd/razuvizw/line_splitter.cc
  cmd/razuvizw/option_check.cc
  cmd/razuvizw/restart_policy.cc
  cmd/razuvizw/tray_state.cc)
target_include_directories(razuviz_agent_core PUBLIC cmd/razuvizw)
# razuviz's own reading of its options, to check a player's before -install
# registers them.
target_link_libraries(razuviz_agent_core PUBLIC razuviz_program)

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
    cmd/razuvizw/supervisor_win32.cc
    cmd/razuvizw/tray_agent_win32.cc
    cmd/razuvizw/tray_icon_win32.cc
    cmd/razuvizw/wide_win32.cc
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
  set_source_files_properties(cmd/razuvizw/razuvizw.rc PROPERTIES
    COMPILE_DEFINITIONS "RAZUVIZ_VERSION_MAJOR=${PROJECT_VERSION_MAJOR};RAZUVIZ_VERSION_MINOR=${PROJECT_VERSION_MINOR};RAZUVIZ_VERSION_PATCH=${PROJECT_VERSION_PATCH}"
    OBJECT_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/cmd/razuvizw/razuvizw.manifest;${CMAKE_CURRENT_SOURCE_DIR}/cmd/razuvizw/agent_resources.h;${CMAKE_CURRENT_SOURCE_DIR}/packaging/icons/razuviz.ico;${CMAKE_CURRENT_SOURCE_DIR}/packaging/icons/razuviz_attention.ico")
  set_property(TARGET razuvizw APPEND PROPERTY INCLUDE_DIRECTORIES ${CMAKE_CURRENT_SOURCE_DIR}/cmd/razuvizw)
  # The agent starts the razuviz.exe beside it.
  add_dependencies(razuvizw razuviz)
endif()

if(RAZUVIZ_TESTS)
  razuviz_add_unit_tests(razuviz_agent_tests razuviz_agent_core
    tests/agent_command_line_test.cc
    tests/agent_line_splitter_test.cc
    tests/agent_option_check_test.cc
    tests/agent_restart_policy_test.cc
    tests/agent_tray_state_test.cc)

  # The agent's end-to-end suite runs only where razuvizw.exe is built (under
  # wine in the cross build); elsewhere it reports itself skipped (77).
  set(agent_wrapper "")
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " agent_wrapper)
  endif()
  set(agent_binary "")
  set(end_process "")
  set(agent_driver "")
  if(WIN32)
    set(agent_binary "$<TARGET_FILE:razuvizw>")
    # Ends razuviz.exe with a status of the test's choosing, as "End task" does.
    add_executable(end_process tests/e2e/end_process_win32.cc)
    target_link_libraries(end_process PRIVATE razuviz_flags)
    target_link_options(end_process PRIVATE -municode)
    set(end_process "$<TARGET_FILE:end_process>")
    # Sends the icon's menu commands and finds windows, as a player's clicks would.
    add_executable(agent_driver tests/e2e/agent_driver_win32.cc)
    target_include_directories(agent_driver PRIVATE cmd/razuvizw)
    target_link_libraries(agent_driver PRIVATE razuviz_flags)
    target_link_options(agent_driver PRIVATE -municode)
    set(agent_driver "$<TARGET_FILE:agent_driver>")
  endif()
  add_test(NAME e2e_agent
           COMMAND ${RAZUVIZ_E2E_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/test_agent.py
           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e)
  set_tests_properties(e2e_agent PROPERTIES
    TIMEOUT 300
    SKIP_RETURN_CODE 77
    LABELS e2e
    RESOURCE_LOCK e2e_timing
    ENVIRONMENT "RAZUVIZ_BIN=$<TARGET_FILE:razuviz>;RAZUVIZW_BIN=${agent_binary};RAZUVIZ_END_PROCESS=${end_process};RAZUVIZ_E2E_WRAPPER=${agent_wrapper};PYTHONDONTWRITEBYTECODE=1")
  # The icon, in a virtual desktop of wine's on Xvfb.
  add_test(NAME e2e_tray
           COMMAND ${RAZUVIZ_E2E_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/test_tray.py
           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e)
  set_tests_properties(e2e_tray PROPERTIES
    TIMEOUT 300
    SKIP_RETURN_CODE 77
    LABELS e2e
    RESOURCE_LOCK e2e_timing
    ENVIRONMENT "RAZUVIZ_BIN=$<TARGET_FILE:razuviz>;RAZUVIZW_BIN=${agent_binary};RAZUVIZ_AGENT_DRIVER=${agent_driver};RAZUVIZ_E2E_WRAPPER=${agent_wrapper};PYTHONDONTWRITEBYTECODE=1")
endif()
