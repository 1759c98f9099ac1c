# Every target of ours links razuviz_flags, so none forgets the warnings or
# the sanitizers. RAZUVIZ_WERROR turns the warnings into errors (CI sets it).
option(RAZUVIZ_WERROR "treat compiler warnings as errors" OFF)

add_library(razuviz_flags INTERFACE)
target_compile_features(razuviz_flags INTERFACE cxx_std_20)
target_compile_options(razuviz_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wsign-conversion -Wnon-virtual-dtor
  -Woverloaded-virtual -Wcast-qual -Wold-style-cast -Wimplicit-fallthrough)
if(RAZUVIZ_WERROR)
  target_compile_options(razuviz_flags INTERFACE -Werror)
endif()

if(RAZUVIZ_SANITIZE)
  set(sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_compile_options(razuviz_flags INTERFACE ${sanitizers})
  target_link_options(razuviz_flags INTERFACE ${sanitizers})
endif()

# Fuzzing instruments every unit for coverage; only the fuzz targets link
# libFuzzer's main (tests/fuzz/CMakeLists.txt).
if(RAZUVIZ_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "RAZUVIZ_FUZZ needs clang (the fuzz preset sets it)")
  endif()
  target_compile_options(razuviz_flags INTERFACE -fsanitize=fuzzer-no-link)
endif()
