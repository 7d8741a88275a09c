# Win32 programs built with mingw-w64: the IM helper that runs beside the IM client, and the
# fake IM client of the Wine tests. Without the cross compiler they are left out (and the
# Wine tests skip themselves).
find_program(MINGW_CXX x86_64-w64-mingw32-g++)
if(NOT MINGW_CXX)
  message(STATUS "x86_64-w64-mingw32-g++ not found: the Win32 IM helper, the fake IM client "
                 "and their Wine tests are not built (scripts/setup.sh installs mingw-w64)")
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
