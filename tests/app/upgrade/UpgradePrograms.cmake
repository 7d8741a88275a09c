# The self-upgrade's test copies of the program, versions 2006 and 2007, with a throwaway key
# pair that the signing tool makes at build time (never one of the publisher's keys), and the
# paths the tests need.
set(upgrade_key_dir ${CMAKE_CURRENT_BINARY_DIR}/upgrade-key)
set(upgrade_build_source ${upgrade_key_dir}/UpgradeTestBuild.cpp)
add_custom_command(
  OUTPUT ${upgrade_key_dir}/test.key ${upgrade_key_dir}/test.pub ${upgrade_build_source}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${upgrade_key_dir}/test.key
  COMMAND ${CMAKE_COMMAND} -E make_directory ${upgrade_key_dir}
  COMMAND tidewell-signer keygen ${upgrade_key_dir}/test.key ${upgrade_key_dir}/test.pub
  COMMAND ${CMAKE_COMMAND} -DPUBLIC_KEY_FILE=${upgrade_key_dir}/test.pub
    -DOUTPUT=${upgrade_build_source}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/app/upgrade/UpgradeTestBuild.cmake
  DEPENDS tidewell-signer ${CMAKE_CURRENT_SOURCE_DIR}/app/upgrade/UpgradeTestBuild.cmake
  VERBATIM)
foreach(version 2006 2007)
  add_executable(upgrade_test_program_${version}
    ${CMAKE_CURRENT_SOURCE_DIR}/app/upgrade/UpgradeTestProgram.cpp ${upgrade_build_source})
  target_compile_definitions(upgrade_test_program_${version} PRIVATE
    TIDEWELL_VERSION="${version}")
  target_link_libraries(upgrade_test_program_${version} PRIVATE appupgrade)
endforeach()

file(GLOB upgrade_tests CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/app/upgrade/Upgrade*_test.cpp)
foreach(source ${upgrade_tests})
  get_filename_component(stem ${source} NAME_WE)
  add_dependencies(app_${stem} upgrade_test_program_2006 upgrade_test_program_2007 tidewell-signer)
  target_compile_definitions(app_${stem} PRIVATE
    UPGRADE_PROGRAM_2006="$<TARGET_FILE:upgrade_test_program_2006>"
    UPGRADE_PROGRAM_2007="$<TARGET_FILE:upgrade_test_program_2007>"
    UPGRADE_SIGNER="$<TARGET_FILE:tidewell-signer>"
    UPGRADE_TEST_SECRET_KEY="${upgrade_key_dir}/test.key"
    UPGRADE_TEST_PUBLIC_KEY="${upgrade_key_dir}/test.pub")
endforeach()
