# A stand-in SQLite library exporting every bound name but
# sqlite3_collation_needed. The binding and engine tests load it by path.
add_library(lumbra_sqlite_standin SHARED ${CMAKE_CURRENT_LIST_DIR}/SqliteStandIn.c)
set_target_properties(lumbra_sqlite_standin PROPERTIES OUTPUT_NAME sqlite_standin)
add_dependencies(${LUMBRA_TEST_TARGET} lumbra_sqlite_standin)
target_compile_definitions(${LUMBRA_TEST_TARGET} PRIVATE
  LUMBRA_SQLITE_STANDIN="$<TARGET_FILE:lumbra_sqlite_standin>")
