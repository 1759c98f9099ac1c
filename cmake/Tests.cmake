# Unit tests: one GoogleTest binary; end-to-end suites: one CTest test each.
if(CMAKE_CROSSCOMPILING)
  # No GoogleTest for the target system is installed: build it from the sources.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
  add_subdirectory(${GOOGLETEST_SOURCE_DIR} googletest EXCLUDE_FROM_ALL SYSTEM)
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# A GoogleTest binary `target` of the sources after `library`, which it tests,
# its tests listed in CTest.
function(razuviz_add_unit_tests target library)
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE ${library} GTest::gtest GTest::gtest_main)
  if(WIN32)
    # The argument tests read the wide command line the way wmain gets it.
    target_link_libraries(${target} PRIVATE shell32)
  endif()
  if(CMAKE_CROSSCOMPILING)
    # Listed through the emulator when the tests run, so a build needs no wine.
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST)
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

set(razuviz_test_sources
  tests/base64_test.cc
  tests/batching_test.cc
  tests/ca_store_test.cc
  tests/discovery_test.cc
  tests/duration_test.cc
  tests/format_test.cc
  tests/handoff_test.cc
  tests/ip_address_test.cc
  tests/json_scanner_test.cc
  tests/key_values_test.cc
  tests/local_time_test.cc
  tests/log_test.cc
  tests/multipart_test.cc
  tests/options_test.cc
  tests/paths_test.cc
  tests/percent_encoding_test.cc
  tests/platform_test.cc
  tests/proxy_test.cc
  tests/quote_test.cc
  tests/redirect_policy_test.cc
  tests/run_book_test.cc
  tests/run_record_test.cc
  tests/run_store_test.cc
  tests/save_root_test.cc
  tests/support/files.cc
  tests/support/log_capture.cc
  tests/support/log_time.cc
  tests/support/run_book_counts.cc
  tests/sync_state_test.cc
  tests/ticker_test.cc
  tests/trim_test.cc
  tests/upload_response_test.cc
  tests/url_test.cc
  tests/utf8_test.cc)
# A platform's own tests are chosen as its sources are: its layer's, and the
# cases only that kind of system can set up.
if(WIN32)
  list(APPEND razuviz_test_sources
    tests/multipart_win32_test.cc
    tests/platform_win32_test.cc)
else()
  list(APPEND razuviz_test_sources
    # Folder trees with symbolic links, permissions and POSIX paths.
    tests/discovery_posix_test.cc
    tests/multipart_posix_test.cc
    tests/platform_posix_test.cc
    tests/run_record_posix_test.cc
    tests/run_store_posix_test.cc
    tests/save_root_posix_test.cc
    # Its scripted server uses POSIX sockets; Windows runs the end-to-end suite instead.
    tests/upload_posix_test.cc)
endif()
razuviz_add_unit_tests(razuviz_tests razuviz_program ${razuviz_test_sources})

# The layering rule, shown: a unit that includes a header from a layer above
# its own does not compile. Test `name` builds `source` with `library`'s include
# path, a probe built only by this test, and passes when the compiler finds no
# `header`.
function(razuviz_add_layering_probe name source library header)
  add_library(razuviz_${name}_probe OBJECT EXCLUDE_FROM_ALL ${source})
  target_link_libraries(razuviz_${name}_probe PRIVATE ${library})
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target razuviz_${name}_probe)
  string(REPLACE "." "\\." header_pattern ${header})
  set_tests_properties(${name} PROPERTIES
    PASS_REGULAR_EXPRESSION "${header_pattern}: No such file or directory")
endfunction()
# The same for one header alone, its probe made in the build folder.
function(razuviz_add_layering_check name library header)
  set(source ${CMAKE_BINARY_DIR}/layering/${name}.cc)
  file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n")
  razuviz_add_layering_probe(${name} ${source} ${library} ${header})
endfunction()
# The generic library cannot reach a program header.
razuviz_add_layering_probe(layering tests/layering/generic_includes_program.cc
  razuviz_base sync_state.h)
# razuviz's contract and the generic library are all that the agent's core (and
# with it razuviz-watch's) can include.
razuviz_add_layering_probe(agent_layering tests/layering/agent_includes_program.cc
  razuviz_agent_core driver.h)

# razuviz's own lines, made by its own code, read by its agents: a change of
# wording on either side fails here.
razuviz_add_unit_tests(razuviz_contract_tests razuviz_program
  tests/contract_lines_test.cc
  tests/support/log_capture.cc
  tests/support/log_time.cc)
target_link_libraries(razuviz_contract_tests PRIVATE razuviz_watch_core)

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/CMakeLists.txt)
  add_subdirectory(tests/e2e)
endif()
