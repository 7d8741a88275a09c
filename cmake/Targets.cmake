# One library per subsystem folder, made of every source file in it, so that adding a
# module is adding its files.
function(tidewell_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    set(scope PUBLIC)
  else()
    # A folder whose modules are all headers so far.
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} ${scope} ${ARGN})
endfunction()

# One test executable per file tests/<folder>/*_test.cpp (or in a sub-folder of it, as the
# folders of app/ are mirrored), named <folder>_<file name>, linked with the given libraries.
# A file whose name ends in _threads_test.cpp also belongs to the ThreadSanitizer run.
function(tidewell_tests folder)
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp)
  foreach(source ${tests})
    get_filename_component(stem ${source} NAME_WE)
    set(target ${folder}_${stem})
    add_executable(${target} ${source})
    target_link_libraries(${target} PRIVATE ${ARGN} testsupport GTest::gmock GTest::gtest_main)
    # One label per test: a list would be split into further property names.
    set(label ${folder})
    if(stem MATCHES "_threads_test$")
      set(label threads)
      add_dependencies(threads_tests ${target})
    endif()
    # Window tests (linked with the window-test fixture) are labelled "windows", take one of
    # the X servers that scripts/test.sh runs (each shows one test's windows at a time) and run
    # WebEngine without its sandbox, since CI runs as root.
    set(window_properties "")
    if("windowtest" IN_LIST ARGN)
      set(label windows)
      set_target_properties(${target} PROPERTIES AUTOMOC ON)
      set(window_properties RESOURCE_GROUPS display:1
        ENVIRONMENT QTWEBENGINE_DISABLE_SANDBOX=1)
    endif()
    gtest_discover_tests(${target}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES LABELS ${label} TIMEOUT 600 ${window_properties}
      DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()
