# Run-time options for a build made with OLIX_SANITIZE (cmake/sanitize.cmake).
# test.sh sources this; to run a sanitized test by hand:
#   . tests/sanitize/env.sh && scripts/with-display.sh ctest --test-dir build-sanitize -R NAME
# Every report stops the program (abort_on_error, halt_on_error), so a test
# fails on it; leaks are reported when a program ends. Suppressions are for
# the libraries we link only, each with its reason, in the .supp files here.
#
# Programs we start (the olix binary, test helpers) inherit these options.
# WebKit's web and network processes are not built by us: they load no
# sanitizer run-time and ignore the options. ONNX Runtime is loaded with
# dlopen after start-up: it is not instrumented, its allocations go through
# the run-time's malloc like everything else, and it needs no option of its
# own (verify_asan_link_order=0 is not needed: the run-time is linked first
# into every program of ours).
sanitize_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$sanitize_dir/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
# GTK loads the accessibility bridge when it opens the display; the bridge
# keeps the connection and names it sets up there until the process ends, in
# blocks whose allocation stacks end inside GLib and D-Bus (those libraries
# have no frame pointers), which no suppression could tell from ours. The
# sanitized runs go without it.
export NO_AT_BRIDGE=1
unset sanitize_dir
