# Unit tests: one GoogleTest binary; end-to-end suites: one CTest test each.
find_package(GTest REQUIRED)
include(GoogleTest)

file(GLOB razuviz_test_sources CONFIGURE_DEPENDS tests/*_test.cc)
add_executable(razuviz_tests ${razuviz_test_sources})
target_link_libraries(razuviz_tests PRIVATE razuviz_lib GTest::gtest GTest::gtest_main)
gtest_discover_tests(razuviz_tests DISCOVERY_TIMEOUT 60)

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/CMakeLists.txt)
  add_subdirectory(tests/e2e)
endif()
