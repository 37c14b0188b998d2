# The Debian package (scripts/package runs `cpack -G DEB` in a release
# build): the library with its headers, CMake package and pkg-config file,
# and the two programs addrecords and addrecords-cli, in one package. Its
# run-time dependencies are the SQLite library (loaded at run time, so no
# tool can see it) and the ICU and Qt libraries the programs link, which
# dpkg-shlibdeps reads from the programs.
set(CPACK_PACKAGE_NAME lumbra)
set(CPACK_PACKAGE_VENDOR "Lumbra developers")
set(CPACK_PACKAGE_CONTACT "Lumbra developers <lumbra@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "SQLite database components for C++ and the AddRecords write benchmark")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY lumbra)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# sqlite3.h for code built on the headers; libsqlite3-0 for every program.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsqlite3-0 (>= 3.7.0)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsqlite3-dev, libicu-dev")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "SQLite database components for C++ and the AddRecords write benchmark
 Lumbra is a C++20 library of SQLite database components: a database
 component with connection options, a schema reader, an SQL tokenizer and a
 dataset whose rows live in an in-memory record cache. The package holds the
 static library, its headers, a CMake package (find_package(Lumbra)) and a
 pkg-config file, and the AddRecords utility: the window (addrecords) and
 the command-line program (addrecords-cli).")
set(CPACK_GENERATOR DEB)
include(CPack)
