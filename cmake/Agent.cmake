# razuvizw.exe, the windowless agent that keeps razuviz.exe -watch running
# (Windows only), built on the agents' core.

# Its own units that need no Windows (on the core, cmake/AgentCore.cmake),
# unit-tested on every system.
add_library(razuvizw_core STATIC cmd/razuvizw/cleaned_folder.cc cmd/razuvizw/update_plan.cc)
target_include_directories(razuvizw_core PUBLIC cmd/razuvizw)
target_link_libraries(razuvizw_core PUBLIC razuviz_agent_core)

if(WIN32)
  add_executable(razuvizw WIN32
    cmd/razuvizw/agent_instance_win32.cc
    cmd/razuvizw/agent_log_win32.cc
    cmd/razuvizw/autostart_win32.cc
    cmd/razuvizw/commands_win32.cc
    cmd/razuvizw/first_start_win32.cc
    cmd/razuvizw/main_win32.cc
    cmd/razuvizw/report_win32.cc
    cmd/razuvizw/start_place_win32.cc
    cmd/razuvizw/supervisor_win32.cc
    cmd/razuvizw/tray_agent_win32.cc
    cmd/razuvizw/tray_icon_win32.cc
    cmd/razuvizw/update_agent_win32.cc
    cmd/razuvizw/update_choice_win32.cc
    cmd/razuvizw/publisher_win32.cc
    cmd/razuvizw/razuvizw.rc
    cmd/razuvizw/first_start.rc)
  # windres writes no depfile: the dialog's control ids must rebuild it.
  set_source_files_properties(cmd/razuvizw/first_start.rc PROPERTIES
    OBJECT_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cmd/razuvizw/first_start_resources.h)
  # GUI subsystem (-mwindows through WIN32 above) with wWinMain: no console,
  # and the command line in UTF-16.
  target_link_options(razuvizw PRIVATE -municode)
  target_compile_options(razuvizw PRIVATE -municode)
  target_link_libraries(razuvizw PRIVATE razuvizw_core ole32 shell32 advapi32 user32 wintrust crypt32)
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
  razuviz_add_unit_tests(razuvizw_tests razuvizw_core tests/agent_cleaned_folder_test.cc
    tests/agent_update_plan_test.cc)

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
  # The agent's suite, and its icon's and its updates', in a virtual desktop of wine's on Xvfb.
  foreach(suite agent tray update)
    add_test(NAME e2e_${suite}
             COMMAND ${RAZUVIZ_E2E_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/test_${suite}.py
             WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e)
    set_tests_properties(e2e_${suite} PROPERTIES
      TIMEOUT 300
      SKIP_RETURN_CODE 77
      LABELS e2e
      RESOURCE_LOCK e2e_timing
      ENVIRONMENT "RAZUVIZ_BIN=$<TARGET_FILE:razuviz>;RAZUVIZW_BIN=${agent_binary};RAZUVIZ_END_PROCESS=${end_process};RAZUVIZ_AGENT_DRIVER=${agent_driver};RAZUVIZ_E2E_WRAPPER=${agent_wrapper};RAZUVIZ_TEST_BUILD=$<BOOL:${RAZUVIZ_TEST_BUILD}>;RAZUVIZ_UPDATE_SECRET_KEY=${RAZUVIZ_UPDATE_SECRET_KEY};PYTHONDONTWRITEBYTECODE=1")
  endforeach()
endif()
