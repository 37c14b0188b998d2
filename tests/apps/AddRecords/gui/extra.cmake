# The window tests drive the real Qt window offscreen. Without Qt (or without
# the apps) they are left out. A modal dialog would block forever offscreen,
# hence the time limit.
if(NOT TARGET addrecords_window)
  set_target_properties(${LUMBRA_TEST_TARGET} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  set_tests_properties(${LUMBRA_TEST_TARGET} PROPERTIES DISABLED TRUE)
  return()
endif()
target_link_libraries(${LUMBRA_TEST_TARGET} PRIVATE addrecords_window)
set_target_properties(${LUMBRA_TEST_TARGET} PROPERTIES AUTOMOC OFF)
set_tests_properties(${LUMBRA_TEST_TARGET} PROPERTIES TIMEOUT 120 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
