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

file(GLOB razuviz_test_sources CONFIGURE_DEPENDS tests/*_test.cc)
add_executable(razuviz_tests ${razuviz_test_sources})
target_link_libraries(razuviz_tests PRIVATE razuviz_lib GTest::gtest GTest::gtest_main)
if(CMAKE_CROSSCOMPILING)
  # Listed through the emulator when the tests run, so a build needs no wine.
  gtest_discover_tests(razuviz_tests DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST)
else()
  gtest_discover_tests(razuviz_tests DISCOVERY_TIMEOUT 60)
endif()

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/CMakeLists.txt)
  add_subdirectory(tests/e2e)
endif()
