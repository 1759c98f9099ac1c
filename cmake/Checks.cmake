# Source checks that CI runs: `cmake --build <dir> --target check_format`
# (clang-format, nothing to change) and `--target tidy` (clang-tidy with the
# checked-in .clang-tidy, over this configuration's compile commands).
file(GLOB_RECURSE razuviz_formatted_sources CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/src/*.h ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/cmd/*.h ${CMAKE_CURRENT_SOURCE_DIR}/cmd/*.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.h ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cc)

find_program(CLANG_FORMAT_PROGRAM NAMES clang-format clang-format-14)
if(CLANG_FORMAT_PROGRAM)
  add_custom_target(check_format
    COMMAND ${CLANG_FORMAT_PROGRAM} --dry-run --Werror ${razuviz_formatted_sources}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    COMMENT "clang-format: checking the sources"
    VERBATIM)
  add_custom_target(format
    COMMAND ${CLANG_FORMAT_PROGRAM} -i ${razuviz_formatted_sources}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    VERBATIM)
endif()

# Each build checks the files it compiles. The Linux build takes every unit; a
# cross build adds the Windows layer and its test, which only it compiles for
# real (the agent's Windows sources are named *_win32.cc too); the fuzz build
# adds the fuzz targets. clang-tidy does not know the cross compiler's own
# headers, so they are handed over with the target.
find_program(CLANG_TIDY_PROGRAM NAMES clang-tidy clang-tidy-14)
find_program(RUN_CLANG_TIDY_PROGRAM NAMES run-clang-tidy run-clang-tidy-14)
if(CLANG_TIDY_PROGRAM AND RUN_CLANG_TIDY_PROGRAM)
  set(tidy_sources "${CMAKE_CURRENT_SOURCE_DIR}/(src|src/http|cmd/agent|cmd/razuvizw?|cmd/razuviz/contract|cmd/razuviz-watch|tests|tests/fuzz|tests/support)/[a-z0-9_]+\\.cc$")
  set(tidy_extra_args "")
  if(CMAKE_CROSSCOMPILING)
    # The agent (cmd/razuvizw) is Windows code throughout: its *_win32.cc files,
    # the core's Windows back end and the Windows arguments' test, whose round
    # trip through Windows runs only here.
    set(tidy_sources "${CMAKE_CURRENT_SOURCE_DIR}/((src|tests|cmd/agent|cmd/razuvizw)/[a-z0-9_]*_win32[a-z0-9_]*|tests/agent_windows_arguments_test)\\.cc$")
    set(tidy_extra_args -extra-arg=--target=x86_64-w64-mingw32)
    # Only the C++ library's folders: clang brings its own compiler headers.
    foreach(dir IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
      if(dir MATCHES "/c\\+\\+")
        list(APPEND tidy_extra_args -extra-arg=-isystem${dir})
      endif()
    endforeach()
  endif()
  add_custom_target(tidy
    COMMAND ${RUN_CLANG_TIDY_PROGRAM} -quiet -clang-tidy-binary ${CLANG_TIDY_PROGRAM}
            -p ${CMAKE_BINARY_DIR} ${tidy_extra_args} "${tidy_sources}"
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    COMMENT "clang-tidy: checking the sources"
    VERBATIM)
endif()
