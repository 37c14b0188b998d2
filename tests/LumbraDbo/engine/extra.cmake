# The engine tests open the stand-in SQLite library of the binding tests
# (tests/LumbraApi_v3/extra.cmake) to see a failed binding pass through.
add_dependencies(${LUMBRA_TEST_TARGET} lumbra_sqlite_standin)
target_compile_definitions(${LUMBRA_TEST_TARGET} PRIVATE
  LUMBRA_SQLITE_STANDIN="$<TARGET_FILE:lumbra_sqlite_standin>")
