# terminal_test_folder(<prefix> <libraries...> [TESTS_ALSO <targets...>] [TOOLS <targets...>]):
# one test executable per *_test.cpp of the calling folder, linked with the
# libraries, the shared test support and GoogleTest, each test registered with
# CTest; one helper executable per helpers/*.cpp, whose path the tests find
# through TERMINAL_TEST_BIN (environment and compile definition
# TERMINAL_TEST_BIN_DIR); the built programs are in TERMINAL_BUILD_BIN_DIR. Every
# test runs with the LeakSanitizer suppressions of scripts/lsan-suppressions.
# The targets after TESTS_ALSO are linked into the tests only, not into the
# helpers; the targets after TOOLS (programs and tools the tests run) are built
# before the tests, those that exist in this build.
function(terminal_test_folder prefix)
  cmake_parse_arguments(PARSE_ARGV 1 folder "" "" "TESTS_ALSO;TOOLS")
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
  set(tools ${helper_targets})
  foreach(tool IN LISTS folder_TOOLS)
    if(TARGET ${tool})
      list(APPEND tools ${tool})
    endif()
  endforeach()
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src IN LISTS tests)
    get_filename_component(name ${src} NAME_WE)
    add_executable(${prefix}_${name} ${src} ${support})
    target_link_libraries(${prefix}_${name} PRIVATE ${libs} ${folder_TESTS_ALSO} test_support
      GTest::gtest GTest::gtest_main GTest::gmock)
    target_compile_definitions(${prefix}_${name} PRIVATE
      TERMINAL_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/test-bin" TERMINAL_BUILD_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
    target_include_directories(${prefix}_${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests/support)
    set_target_properties(${prefix}_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-bin)
    terminal_target(${prefix}_${name})
    if(tools)
      add_dependencies(${prefix}_${name} ${tools})
    endif()
    gtest_discover_tests(${prefix}_${name}
      DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "TERMINAL_TEST_BIN=${CMAKE_BINARY_DIR}/test-bin"
        ENVIRONMENT_MODIFICATION "LSAN_OPTIONS=set:suppressions=${CMAKE_SOURCE_DIR}/scripts/lsan-suppressions"
      TEST_PREFIX "${prefix}.")
  endforeach()
endfunction()
