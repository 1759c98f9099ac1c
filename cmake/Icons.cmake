# The committed icons (packaging/icons) are what tools/gen_icon.py draws: the
# script draws them again into a temporary folder, compares the bytes and reads
# each file back (image count, sizes, 32 bits per pixel).
find_package(Python3 COMPONENTS Interpreter REQUIRED)
add_test(NAME icon_up_to_date
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tools/gen_icon.py
                 --check ${CMAKE_CURRENT_SOURCE_DIR}/packaging/icons)
set_tests_properties(icon_up_to_date PROPERTIES TIMEOUT 120 ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1")
