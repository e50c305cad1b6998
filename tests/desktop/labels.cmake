# Read by ctest after the discovered tests: labels them all "desktop" and runs
# them one at a time, since they share one X server and its input focus.
if(desktop_test_TESTS)
  set_tests_properties(${desktop_test_TESTS} PROPERTIES LABELS desktop RESOURCE_LOCK x11_display)
endif()
