# The build configurations the entry scripts share; sourced, not run.
# Each function configures and builds one folder; extra words go to cmake.

# What scripts/run builds: the programs, the simulator and termctl, optimised.
build_for_run() {
  local folder=$1
  shift
  cmake -S "$top" -B "$folder" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTERMINAL_BUILD_TESTS=OFF \
    -DTERMINAL_BUILD_BENCH=OFF "$@"
  cmake --build "$folder" -j"$(nproc)"
}

# What the tests run on: everything, with AddressSanitizer and
# UndefinedBehaviorSanitizer, warnings as errors.
build_for_tests() {
  local folder=$1
  shift
  cmake -S "$top" -B "$folder" -DCMAKE_BUILD_TYPE=Debug -DTERMINAL_SANITIZE=ON -DTERMINAL_WERROR=ON "$@"
  cmake --build "$folder" -j"$(nproc)"
}

# The environment the tests run in.
export_test_environment() {
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/scripts/lsan-suppressions}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
}
