# The run and command-line tests link the utility's core library and start
# addrecords-cli by its path. Without the apps (LUMBRA_APPS off) they are
# left out.
if(NOT TARGET addrecords_core)
  set(LUMBRA_TEST_LEFT_OUT "the utility is not built (LUMBRA_APPS is off)")
  return()
endif()
target_link_libraries(${LUMBRA_TEST_TARGET} PRIVATE addrecords_core)
add_dependencies(${LUMBRA_TEST_TARGET} addrecords-cli)
target_compile_definitions(${LUMBRA_TEST_TARGET} PRIVATE ADDRECORDS_CLI="$<TARGET_FILE:addrecords-cli>")
