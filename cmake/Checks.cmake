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

# The platform file of the other system is not in this configuration's
# compile commands, so it is left out here (the mingw build compiles it).
find_program(CLANG_TIDY_PROGRAM NAMES clang-tidy clang-tidy-14)
find_program(RUN_CLANG_TIDY_PROGRAM NAMES run-clang-tidy run-clang-tidy-14)
if(CLANG_TIDY_PROGRAM AND RUN_CLANG_TIDY_PROGRAM AND NOT CMAKE_CROSSCOMPILING)
  add_custom_target(tidy
    COMMAND ${RUN_CLANG_TIDY_PROGRAM} -quiet -clang-tidy-binary ${CLANG_TIDY_PROGRAM}
            -p ${CMAKE_BINARY_DIR} "${CMAKE_CURRENT_SOURCE_DIR}/(src|cmd/razuviz|tests)/[a-z0-9_]+\\.cc$"
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    COMMENT "clang-tidy: checking the sources"
    VERBATIM)
endif()
