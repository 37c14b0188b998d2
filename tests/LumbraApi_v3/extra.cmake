# Stand-in SQLite libraries: one exporting every bound name but
# sqlite3_collation_needed, one exporting every mandatory name but not the
# optional sqlite3_preupdate_hook. The binding and engine tests load them by
# path.
add_library(lumbra_sqlite_standin SHARED ${CMAKE_CURRENT_LIST_DIR}/SqliteStandIn.c)
set_target_properties(lumbra_sqlite_standin PROPERTIES OUTPUT_NAME sqlite_standin)
add_library(lumbra_sqlite_standin_nohook SHARED ${CMAKE_CURRENT_LIST_DIR}/SqliteStandIn.c)
set_target_properties(lumbra_sqlite_standin_nohook PROPERTIES OUTPUT_NAME sqlite_standin_nohook)
target_compile_definitions(lumbra_sqlite_standin_nohook PRIVATE LUMBRA_STANDIN_WITHOUT_HOOK)
add_dependencies(${LUMBRA_TEST_TARGET} lumbra_sqlite_standin lumbra_sqlite_standin_nohook)
target_compile_definitions(${LUMBRA_TEST_TARGET} PRIVATE
  LUMBRA_SQLITE_STANDIN="$<TARGET_FILE:lumbra_sqlite_standin>"
  LUMBRA_SQLITE_STANDIN_NOHOOK="$<TARGET_FILE:lumbra_sqlite_standin_nohook>")
