# OLIX_SANITIZE: a list of sanitizers every target of ours is compiled and
# linked with, for a build directory of its own (test.sh uses build-sanitize/):
#
#   cmake -S . -B build-sanitize -G Ninja -DOLIX_SANITIZE=address,undefined
#
# address and undefined go together; thread goes alone (it cannot share a
# process with address). Each applies to every target: a program and the
# libraries in it are built with the same one.
#
# thread checks the code that synchronises through the C++ library: the unit
# suites (test.sh runs those in a thread build). It cannot check the desktop
# targets (olix_shell_gtk and what links it, the desktop tests): GTK and
# WebKit hand work between threads with GLib's futex-based locks and WebKit's
# own parking lot, which the sanitizer cannot see, so it reports their
# internal hand-offs as races. The run-time options and the suppressions for
# the libraries we link live in tests/sanitize/.
set(OLIX_SANITIZE "" CACHE STRING
    "Sanitizers for every target: address,undefined or thread (empty: none)")

if(OLIX_SANITIZE)
  string(REPLACE "," ";" olix_sanitizers "${OLIX_SANITIZE}")
  foreach(sanitizer IN LISTS olix_sanitizers)
    if(NOT sanitizer MATCHES "^(address|undefined|thread)$")
      message(FATAL_ERROR "OLIX_SANITIZE: \"${sanitizer}\" is not one of address, undefined, "
                          "thread")
    endif()
  endforeach()
  if("thread" IN_LIST olix_sanitizers AND "address" IN_LIST olix_sanitizers)
    message(FATAL_ERROR "OLIX_SANITIZE: thread and address cannot be combined")
  endif()
  list(JOIN olix_sanitizers "," olix_flag)
  # Frame pointers give whole stacks in reports at the cost of one register.
  add_compile_options(-fsanitize=${olix_flag} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${olix_flag})
  # The checks GCC adds make it see values as maybe unset that are set (here
  # inside std::regex's std::function); its manual advises against -Werror
  # with sanitizers for this warning. The plain builds keep it.
  add_compile_options(-Wno-maybe-uninitialized)
  if("address" IN_LIST olix_sanitizers)
    # Each time PortAudio starts it lists the devices: ALSA loads its PCM and
    # rate plugins and unloads them again when PortAudio ends. Through
    # libavcodec they bring in libgomp and pixman, whose constructors allocate
    # and never free; unloading them orphans those blocks, and a leak whose
    # stack lies in a module that is gone can be neither told apart from one
    # of ours nor suppressed by name. Every program here has both libraries
    # from the start, so they stay loaded and their blocks stay reachable.
    add_link_options(LINKER:--push-state,--no-as-needed,-lgomp,-lpixman-1,--pop-state)
  endif()
  message(STATUS "Sanitizers: ${olix_flag}")
endif()
