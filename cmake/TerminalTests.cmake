# terminal_test_folder(<prefix> <libraries...>): one test executable per *_test.cpp of
# the calling folder, linked with the libraries and GoogleTest, each test registered
# with CTest; one helper executable per helpers/*.cpp, whose path the tests find
# through TERMINAL_TEST_BIN (environment and compile definition
# TERMINAL_TEST_BIN_DIR); the built programs are in TERMINAL_BUILD_BIN_DIR.
#
# terminal_test_folder(<prefix> <libraries...> [TESTS_ALSO <targets...>]): the targets after
# TESTS_ALSO are linked into the tests only, not into the helpers.
function(terminal_test_folder prefix)
  cmake_parse_arguments(PARSE_ARGV 1 folder "" "" "TESTS_ALSO")
  set(libs ${folder_UNPARSED_ARGUMENTS})
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/helpers/*.cpp)
  foreach(src IN LISTS helpers)
    get_filename_component(name ${src} NAME_WE)
    add_executable(${prefix}_${name} ${src})
    target_link_libraries(${prefix}_${name} PRIVATE ${libs})
    set_target_properties(${prefix}_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-bin)
    terminal_target(${prefix}_${name})
    list(APPEND helper_targets ${prefix}_${name})
  endforeach()
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src IN LISTS tests)
    get_filename_component(name ${src} NAME_WE)
    add_executable(${prefix}_${name} ${src} ${support})
    target_link_libraries(${prefix}_${name} PRIVATE ${libs} ${folder_TESTS_ALSO} GTest::gtest GTest::gtest_main GTest::gmock)
    target_compile_definitions(${prefix}_${name} PRIVATE
      TERMINAL_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/test-bin" TERMINAL_BUILD_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
    target_include_directories(${prefix}_${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests/support)
    set_target_properties(${prefix}_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-bin)
    terminal_target(${prefix}_${name})
    if(helper_targets)
      add_dependencies(${prefix}_${name} ${helper_targets})
    endif()
    gtest_discover_tests(${prefix}_${name}
      DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "TERMINAL_TEST_BIN=${CMAKE_BINARY_DIR}/test-bin"
      TEST_PREFIX "${prefix}.")
  endforeach()
endfunction()
