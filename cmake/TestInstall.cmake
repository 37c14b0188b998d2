# The test of the installed package (CTest runs it with cmake -P): installs
# the library's component "Development" of the build LUMBRA_BUILD_DIR into a
# fresh prefix under WORK_DIR, builds examples/ against it with
# find_package(Lumbra) (a pkg-config query too), and runs the three programs
# on a small database: a broken install, a header left out or a wrong target
# fails here. LUMBRA_FLAGS: compile and link flags the library was built with
# (the sanitizers), so that the examples link with it.
foreach(v LUMBRA_BUILD_DIR LUMBRA_SOURCE_DIR WORK_DIR GENERATOR)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "${v} is not set")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect text)
  string(FIND "${out}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected \"${text}\" in:\n${out}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${LUMBRA_BUILD_DIR} --prefix ${prefix} --component Development)

# The layout.
file(GLOB_RECURSE configs ${prefix}/*/LumbraConfig.cmake)
file(GLOB_RECURSE versions ${prefix}/*/LumbraConfigVersion.cmake)
file(GLOB_RECURSE pcs ${prefix}/*/lumbra.pc)
foreach(f ${prefix}/include/lumbra/LumbraVersion.h ${prefix}/include/lumbra/LumbraDbo/dataset/LumbraDataset.h
    ${prefix}/include/lumbra/platform/db/DataSet.h)
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
if(NOT configs OR NOT versions OR NOT pcs)
  message(FATAL_ERROR "the CMake package or lumbra.pc is missing under ${prefix}")
endif()
file(GLOB_RECURSE private ${prefix}/include/*_p.h)
if(private)
  message(FATAL_ERROR "private headers installed: ${private}")
endif()

# pkg-config finds it from the installed file alone.
find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  get_filename_component(pcdir ${pcs} DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} ${pcdir})
  run(${PKG_CONFIG} --cflags --libs lumbra)
  expect("/include/lumbra")
  expect("-llumbra")
  run(${PKG_CONFIG} --variable=includedir lumbra)
  string(STRIP "${out}" includedir)
  get_filename_component(includedir "${includedir}" REALPATH)
  get_filename_component(expected "${prefix}/include" REALPATH)
  if(NOT includedir STREQUAL expected)
    message(FATAL_ERROR "lumbra.pc points at ${includedir}, not ${expected}")
  endif()
  run(${PKG_CONFIG} --modversion lumbra)
  message(STATUS "pkg-config: lumbra ${out}")
endif()

# The examples, built from the installed copy only.
set(build ${WORK_DIR}/examples)
run(${CMAKE_COMMAND} -S ${LUMBRA_SOURCE_DIR}/examples -B ${build} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=Debug
  -DCMAKE_PREFIX_PATH=${prefix} "-DCMAKE_CXX_FLAGS=${LUMBRA_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LUMBRA_FLAGS}")
run(${CMAKE_COMMAND} --build ${build})

# A small database, made by SQLite's own shell when it is there, else by
# Python's sqlite3 module.
set(db ${WORK_DIR}/people.db)
set(sql "CREATE TABLE people(id INTEGER PRIMARY KEY, name TEXT, age INTEGER);")
find_program(SQLITE3 sqlite3)
find_program(PYTHON3 python3)
if(SQLITE3)
  run(${SQLITE3} ${db} "${sql}")
elseif(PYTHON3)
  run(${PYTHON3} -c "import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); c.executescript(sys.argv[2]); c.commit()" ${db} "${sql}")
else()
  message(FATAL_ERROR "neither sqlite3 nor python3 to make the test database")
endif()

run(${build}/append_rows ${db} 100)
expect("progress 100%  100/100")
expect("added 100 rows")
run(${build}/list_tables ${db})
expect("people\n")
expect("  name ")
expect("  age ")
run(${build}/edit_rows ${db})
# Ages 18 + i % 60: 70..77 for i = 52..59 and 112..119 (without i > 100): 8 rows.
expect("8 people aged 70 or more")
expect("  Person 59    77")
expect("Person 59 is now 78")
expect("found Person 52, 70")
if(SQLITE3)
  run(${SQLITE3} ${db} "SELECT count(*), sum(age) FROM people; SELECT age FROM people WHERE name = 'Person 59';")
  expect("100|")
  expect("\n78\n")
endif()
message(STATUS "installed package and examples: fine")
