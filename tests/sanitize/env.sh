# Run-time options for a build made with OLIX_SANITIZE (cmake/sanitize.cmake).
# test.sh sources this; to run sanitized tests by hand:
#   . tests/sanitize/env.sh
#   scripts/with-display.sh ctest --test-dir build-sanitize -R NAME --output-on-failure
# Every report stops the program (abort_on_error, halt_on_error), so the test
# fails on it; leaks are reported when a program ends. Suppressions are for
# the libraries we link only, each with its reason: lsan.supp, tsan.supp.
#
# Programs the tests start (olix itself, the helpers) inherit these options.
# WebKit's web and network processes are not ours: they load no sanitizer
# run-time and ignore the options, and they start and run as usual. ONNX
# Runtime comes in through dlopen after start-up; it is not instrumented and
# its allocations go through the sanitizer's malloc like the rest. Neither
# needs an option of its own: the run-time is the first library of every
# program of ours, so verify_asan_link_order stays on.
sanitize_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$sanitize_dir/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$sanitize_dir/tsan.supp"
# GTK loads the accessibility bridge when it opens the display, and the bridge
# keeps the bus connection and names it made there until the process ends.
# Those blocks' stacks end in GLib and D-Bus, which have no frame pointers, so
# no suppression could tell them from a block of ours; sanitized runs go
# without the bridge.
export NO_AT_BRIDGE=1
unset sanitize_dir
