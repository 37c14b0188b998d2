# The window tests drive the real Qt window offscreen. Without the apps
# (LUMBRA_APPS off) they are left out. Without Qt they cannot be built: the
# configure stops and says so, unless they were turned off on purpose with
# -DLUMBRA_WINDOW_TESTS=OFF. A modal dialog would block forever offscreen,
# hence the time limit.
option(LUMBRA_WINDOW_TESTS "Build and run the AddRecords window tests (needs Qt 6 Widgets)" ON)
if(NOT TARGET addrecords_core)
  set(LUMBRA_TEST_LEFT_OUT "the utility is not built (LUMBRA_APPS is off)")
  return()
endif()
if(NOT LUMBRA_WINDOW_TESTS)
  set(LUMBRA_TEST_LEFT_OUT "LUMBRA_WINDOW_TESTS is off")
  return()
endif()
if(NOT TARGET addrecords_window)
  message(FATAL_ERROR
    "Qt 6 Widgets (and Qt 6 Test) were not found, so the AddRecords window and its tests cannot be built.\n"
    "Install Qt 6 (on Debian: qt6-base-dev), or configure with -DLUMBRA_WINDOW_TESTS=OFF "
    "to build and test without the window.")
endif()
target_link_libraries(${LUMBRA_TEST_TARGET} PRIVATE addrecords_window)
set_target_properties(${LUMBRA_TEST_TARGET} PROPERTIES AUTOMOC OFF)
set(LUMBRA_TEST_PROPERTIES TIMEOUT 120 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
