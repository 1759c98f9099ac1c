# The shared library prefix of scripts/build-*-deps.sh (lock, fresh scratch folder,
# swap) under concurrent jobs: a shell test of the host, so not for a cross build, and
# nothing a sanitizer build would check again.
if(CMAKE_HOST_UNIX AND NOT CMAKE_CROSSCOMPILING AND NOT RAZUVIZ_SANITIZE)
  find_program(RAZUVIZ_FLOCK flock)
  find_package(Python3 COMPONENTS Interpreter)
  if(RAZUVIZ_FLOCK AND Python3_Interpreter_FOUND)
    add_test(NAME deps_prefix COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/deps_prefix_test.sh)
    set_tests_properties(deps_prefix PROPERTIES TIMEOUT 300
                         ENVIRONMENT "PYTHON=${Python3_EXECUTABLE}")
  endif()
endif()
