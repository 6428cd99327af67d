# terminal_fuzz_harness(<name> SOURCES <files...> [LIBS <targets...>]):
# one harness (a file defining LLVMFuzzerTestOneInput, and LLVMFuzzerInitialize
# when it needs set-up) with its seed corpus in fuzz/corpus/<name>/.
#   -DTERMINAL_FUZZ=ON: the libFuzzer target fuzz_<name> (clang), part of fuzz_all.
#   otherwise, with the tests: fuzz_<name> links the replay driver instead, and the
#   test fuzz.<name> replays every file of the corpus through it, with the
#   LeakSanitizer suppressions of scripts/lsan-suppressions.
# Relative source paths are taken from the calling folder.
set(TERMINAL_FUZZ_CORPUS ${CMAKE_SOURCE_DIR}/fuzz/corpus)
set(TERMINAL_FUZZ_REPLAY ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)

function(terminal_fuzz_harness name)
  cmake_parse_arguments(PARSE_ARGV 1 harness "" "" "SOURCES;LIBS")
  if(NOT harness_SOURCES)
    message(FATAL_ERROR "terminal_fuzz_harness(${name}): no SOURCES")
  endif()
  set(target fuzz_${name})
  if(TERMINAL_FUZZ)
    add_executable(${target} ${harness_SOURCES})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzz_all ${target})
  elseif(TERMINAL_BUILD_TESTS)
    add_executable(${target} ${harness_SOURCES} ${TERMINAL_FUZZ_REPLAY})
    add_test(NAME fuzz.${name} COMMAND ${target} ${TERMINAL_FUZZ_CORPUS}/${name})
    set_tests_properties(fuzz.${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      ENVIRONMENT_MODIFICATION "LSAN_OPTIONS=set:suppressions=${CMAKE_SOURCE_DIR}/scripts/lsan-suppressions")
  else()
    return()
  endif()
  target_link_libraries(${target} PRIVATE ${harness_LIBS})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-bin)
  terminal_target(${target})
endfunction()
