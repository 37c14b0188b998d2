// The binding: the ordered lookup table, binding the real library into the
// process-wide pointers, and a library that lacks one entry point.
#include "LumbraApi_v3.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/DynLib.h"
#include "platform/Exceptions.h"

using namespace lumbra;

namespace {

// Returns the first place whose name matches, or -1. For the name that appears twice, it returns
// the earlier place.
int IndexOf(const char* Name) {
  for (std::size_t i = 0; i < SqliteEntryPoints.size(); ++i)
    if (std::string(SqliteEntryPoints[i].Name) == Name) return static_cast<int>(i);
  return -1;
}

}  // namespace

// The table holds 90 entries but only 89 names, because sqlite3_bind_parameter_index is looked up
// at both 25 and 82. The optional entry points form a separate list.
TEST(LumbraApi_v3, LooksUp90NamesInTheirOrder) {
  std::set<std::string> distinct;
  for (const TLumbraEntryPoint& e : SqliteEntryPoints) distinct.insert(e.Name);
  EXPECT_EQ(SqliteEntryPoints.size(), 90u);
  EXPECT_EQ(distinct.size(), 89u);
  EXPECT_STREQ(SqliteEntryPoints[0].Name, "sqlite3_libversion");
  EXPECT_STREQ(SqliteEntryPoints[16].Name, "sqlite3_open16");
  EXPECT_STREQ(SqliteEntryPoints[25].Name, "sqlite3_bind_parameter_index");
  EXPECT_STREQ(SqliteEntryPoints[79].Name, "sqlite3_collation_needed");
  EXPECT_STREQ(SqliteEntryPoints[82].Name, "sqlite3_bind_parameter_index");
  EXPECT_STREQ(SqliteEntryPoints[83].Name, "sqlite3_column_bytes16");
  EXPECT_STREQ(SqliteEntryPoints[84].Name, "sqlite3_get_autocommit");
  EXPECT_STREQ(SqliteEntryPoints[85].Name, "sqlite3_create_function_v2");
  EXPECT_STREQ(SqliteEntryPoints[86].Name, "sqlite3_vfs_find");
  EXPECT_STREQ(SqliteEntryPoints[87].Name, "sqlite3_vfs_register");
  EXPECT_STREQ(SqliteEntryPoints[88].Name, "sqlite3_vfs_unregister");
  EXPECT_STREQ(SqliteEntryPoints[89].Name, "sqlite3_column_value");
  ASSERT_EQ(SqliteOptionalEntryPoints.size(), 1u);
  EXPECT_STREQ(SqliteOptionalEntryPoints[0].Name, "sqlite3_preupdate_hook");
}

TEST(LumbraApi_v3, BindsEveryEntryPointOfTheLibrary) {
  platform::DynLib lib;
  ASSERT_TRUE(lib.Load(SqliteDefaultLibrary)) << lib.LastError();
  // The count is taken before binding; one call to LoadSqliteEntryPoints adds exactly one.
  const int count = LibraryLoadCount;
  LoadSqliteEntryPoints(lib);
  EXPECT_EQ(LibraryLoadCount, count + 1);
  for (const TLumbraEntryPoint& e : SqliteEntryPoints) {
    SCOPED_TRACE(e.Name);
    ASSERT_NE(e.Bound(), nullptr);
    // Each bound pointer must be exactly the library's own symbol address.
    EXPECT_EQ(e.Bound(), lib.Symbol(e.Name));
  }
  // The pointers are the library: a call through them answers.
  EXPECT_GE(lumbra::sqlite3_libversion_number(), 3006023);
  // GetEntryPoint returns the same address that the binding stored in the process-wide pointer.
  EXPECT_EQ(GetEntryPoint(lib, "sqlite3_step"), reinterpret_cast<void*>(lumbra::sqlite3_step));
  // The machine's library is built with the pre-update hook.
  ASSERT_NE(lib.Symbol("sqlite3_preupdate_hook"), nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(lumbra::sqlite3_preupdate_hook), lib.Symbol("sqlite3_preupdate_hook"));
}

// A missing optional entry point does not fail the binding. It sets the pointer to null rather
// than keeping the address from the previous library.
TEST(LumbraApi_v3, ALibraryWithoutAnOptionalEntryPointBindsItAsNull) {
  platform::DynLib real;
  ASSERT_TRUE(real.Load(SqliteDefaultLibrary)) << real.LastError();
  LoadSqliteEntryPoints(real);
  ASSERT_NE(lumbra::sqlite3_preupdate_hook, nullptr);

  platform::DynLib bare;
  ASSERT_TRUE(bare.Load(LUMBRA_SQLITE_STANDIN_NOHOOK)) << bare.LastError();
  ASSERT_EQ(bare.Symbol("sqlite3_preupdate_hook"), nullptr);
  LoadSqliteEntryPoints(bare);
  for (const TLumbraEntryPoint& e : SqliteEntryPoints) {
    SCOPED_TRACE(e.Name);
    EXPECT_EQ(e.Bound(), bare.Symbol(e.Name));
  }
  EXPECT_EQ(lumbra::sqlite3_preupdate_hook, nullptr);

  // The next binding of a library that has it takes it again.
  LoadSqliteEntryPoints(real);
  EXPECT_EQ(reinterpret_cast<void*>(lumbra::sqlite3_preupdate_hook), real.Symbol("sqlite3_preupdate_hook"));
}

TEST(LumbraApi_v3, LibraryWithoutAnEntryPointFailsAtThatName) {
  platform::DynLib real;
  ASSERT_TRUE(real.Load(SqliteDefaultLibrary)) << real.LastError();
  LoadSqliteEntryPoints(real);

  platform::DynLib standIn;
  ASSERT_TRUE(standIn.Load(LUMBRA_SQLITE_STANDIN)) << standIn.LastError();
  const int count = LibraryLoadCount;
  // Place 79, so entries 0 to 78 are looked up before the failure.
  const int missing = IndexOf("sqlite3_collation_needed");
  try {
    LoadSqliteEntryPoints(standIn);
    FAIL() << "binding a library without sqlite3_collation_needed succeeded";
  } catch (const platform::EDatabaseError&) {
    FAIL() << "a missing entry point is a general error, not a database error";
  } catch (const platform::Exception& e) {
    EXPECT_STREQ(e.what(),
                 "The function sqlite3_collation_needed was not found in the current installed Sqlite library");
  }
  // LibraryLoadCount rises by one even though the binding threw part-way.
  EXPECT_EQ(LibraryLoadCount, count + 1);  // counted also when the binding fails
  // The 79 lookups before the missing name took the stand-in's addresses;
  // the ones after it keep the real library's.
  for (int i = 0; i < missing; ++i) {
    SCOPED_TRACE(SqliteEntryPoints[i].Name);
    EXPECT_EQ(SqliteEntryPoints[i].Bound(), standIn.Symbol(SqliteEntryPoints[i].Name));
  }
  for (int i = missing + 1; i < static_cast<int>(SqliteEntryPoints.size()); ++i) {
    SCOPED_TRACE(SqliteEntryPoints[i].Name);
    // Entry 82 repeats the name of entry 25, which was taken from standIn before the failure, so
    // real's address is not expected for it.
    if (std::string(SqliteEntryPoints[i].Name) == "sqlite3_bind_parameter_index") continue;  // also place 26
    EXPECT_EQ(SqliteEntryPoints[i].Bound(), real.Symbol(SqliteEntryPoints[i].Name));
  }
  // The failing entry's pointer is not cleared: it keeps the address from the earlier binding of
  // real.
  EXPECT_EQ(reinterpret_cast<void*>(lumbra::sqlite3_collation_needed), real.Symbol("sqlite3_collation_needed"));
  // The optional lookups come after the mandatory ones: not reached.
  EXPECT_EQ(reinterpret_cast<void*>(lumbra::sqlite3_preupdate_hook), real.Symbol("sqlite3_preupdate_hook"));
}
