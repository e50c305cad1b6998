# Read by ctest after the discovered tests: labels them all "desktop".
if(desktop_test_TESTS)
  set_tests_properties(${desktop_test_TESTS} PROPERTIES LABELS desktop)
endif()
