# Win32 programs: the IM helper that runs beside the IM client, built with Winelib (wineg++)
# so that it can use the kernel's Unix sockets, and the fake IM client of the Wine tests, built
# with mingw-w64. Each is left out without its compiler (and the Wine tests skip themselves
# without both).
find_program(MINGW_CXX x86_64-w64-mingw32-g++)
# Debian's wine64-tools has it as wineg++-stable; the wine package adds the plain name.
find_program(WINELIB_CXX NAMES wineg++ wineg++-stable wineg++-development)
if(NOT WINELIB_CXX)
  message(STATUS "wineg++ not found: the IM helper and its Wine tests are not built "
                 "(scripts/setup.sh installs wine64-tools)")
elseif(NOT MINGW_CXX)
  message(STATUS "x86_64-w64-mingw32-g++ not found: the fake IM client and the Wine tests are "
                 "not built (scripts/setup.sh installs mingw-w64)")
endif()

# win32_program(NAME SOURCES files... HEADERS files... LIBRARIES names...): builds ${CMAKE_BINARY_DIR}/win32/NAME.exe
# (a static console program with a wide-character main) as part of `all`, and sets
# NAME_EXE to its path.
function(win32_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;HEADERS;LIBRARIES" ${ARGN})
  set(output ${CMAKE_BINARY_DIR}/win32/${name}.exe)
  list(TRANSFORM ARG_LIBRARIES PREPEND -l)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/win32
    COMMAND ${MINGW_CXX} -std=c++20 -O2 -Wall -Wextra -municode -static
            -I${PROJECT_SOURCE_DIR} ${ARG_SOURCES} -o ${output} ${ARG_LIBRARIES}
    DEPENDS ${ARG_SOURCES} ${ARG_HEADERS}
    COMMENT "Building the Win32 program ${name}.exe with mingw-w64"
    VERBATIM)
  add_custom_target(${name}_exe ALL DEPENDS ${output})
  set(${name}_EXE ${output} PARENT_SCOPE)
endfunction()

# winelib_program(NAME SOURCES files... HEADERS files... LIBRARIES names...): builds
# ${CMAKE_BINARY_DIR}/win32/NAME.exe.so (a Winelib console program with a wide-character
# main, started with `wine NAME.exe.so`) as part of `all`, and sets NAME_EXE to its path.
# WCHAR is char16_t there, so that wchar_t and the C++ library keep the platform's own
# four bytes.
function(winelib_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;HEADERS;LIBRARIES" ${ARGN})
  set(output ${CMAKE_BINARY_DIR}/win32/${name}.exe)
  list(TRANSFORM ARG_LIBRARIES PREPEND -l)
  add_custom_command(OUTPUT ${output}.so
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/win32
    COMMAND ${WINELIB_CXX} -std=c++20 -O2 -Wall -Wextra -mconsole -municode
            -UWINE_UNICODE_NATIVE -fno-short-wchar -DNOMINMAX
            -I${PROJECT_SOURCE_DIR} ${ARG_SOURCES} -o ${output} ${ARG_LIBRARIES}
    DEPENDS ${ARG_SOURCES} ${ARG_HEADERS}
    COMMENT "Building the Winelib program ${name}.exe.so"
    VERBATIM)
  add_custom_target(${name}_exe ALL DEPENDS ${output}.so)
  set(${name}_EXE ${output}.so PARENT_SCOPE)
endfunction()
