// LumbraApi_v3.h — the run-time binding of the SQLite 3 C API. SQLite is
// never linked: the engine loads the library by file name and binds every
// entry point below, in the order of SqliteEntryPoints, into these
// process-wide function pointers. Every module reaches SQLite only through
// them (inside namespace lumbra the names resolve to the pointers).
// Main thread only; no locking.
#pragma once

#include <sqlite3.h>

#include <array>

#include "LumbraApi_v3Types.h"

namespace lumbra {

namespace platform {
class DynLib;
}

// The library file loaded when a database names none.
inline constexpr char SqliteDefaultLibrary[] = "libsqlite3.so.0";

// Bindings started and not yet matched by a closed connection: incremented
// when LoadSqliteEntryPoints starts (also when it then fails), decremented by
// an engine that closed its connection. An engine unloads its library only
// when the count is 0 after its close.
extern int LibraryLoadCount;

// One pointer per bound C API function, null until the first binding; each
// binding overwrites them (the last one wins) and unloading does not reset them.
extern decltype(&::sqlite3_libversion) sqlite3_libversion;
extern decltype(&::sqlite3_libversion_number) sqlite3_libversion_number;
extern decltype(&::sqlite3_sourceid) sqlite3_sourceid;
extern decltype(&::sqlite3_compileoption_used) sqlite3_compileoption_used;
extern decltype(&::sqlite3_close) sqlite3_close;
extern decltype(&::sqlite3_exec) sqlite3_exec;
extern decltype(&::sqlite3_sql) sqlite3_sql;
extern decltype(&::sqlite3_last_insert_rowid) sqlite3_last_insert_rowid;
extern decltype(&::sqlite3_changes) sqlite3_changes;
extern decltype(&::sqlite3_total_changes) sqlite3_total_changes;
extern decltype(&::sqlite3_interrupt) sqlite3_interrupt;
extern decltype(&::sqlite3_complete) sqlite3_complete;
extern decltype(&::sqlite3_busy_handler) sqlite3_busy_handler;
extern decltype(&::sqlite3_busy_timeout) sqlite3_busy_timeout;
extern decltype(&::sqlite3_free) sqlite3_free;
extern decltype(&::sqlite3_open) sqlite3_open;
extern decltype(&::sqlite3_open16) sqlite3_open16;
extern decltype(&::sqlite3_errcode) sqlite3_errcode;
extern decltype(&::sqlite3_errmsg) sqlite3_errmsg;
extern decltype(&::sqlite3_errmsg16) sqlite3_errmsg16;
extern decltype(&::sqlite3_prepare_v2) sqlite3_prepare_v2;
extern decltype(&::sqlite3_prepare16_v2) sqlite3_prepare16_v2;
extern decltype(&::sqlite3_get_table) sqlite3_get_table;
extern decltype(&::sqlite3_free_table) sqlite3_free_table;
extern decltype(&::sqlite3_clear_bindings) sqlite3_clear_bindings;
extern decltype(&::sqlite3_bind_parameter_index) sqlite3_bind_parameter_index;
extern decltype(&::sqlite3_bind_double) sqlite3_bind_double;
extern decltype(&::sqlite3_bind_int) sqlite3_bind_int;
extern decltype(&::sqlite3_bind_int64) sqlite3_bind_int64;
extern decltype(&::sqlite3_bind_null) sqlite3_bind_null;
extern decltype(&::sqlite3_bind_text) sqlite3_bind_text;
extern decltype(&::sqlite3_bind_text16) sqlite3_bind_text16;
extern decltype(&::sqlite3_bind_blob) sqlite3_bind_blob;
extern decltype(&::sqlite3_column_count) sqlite3_column_count;
extern decltype(&::sqlite3_column_name) sqlite3_column_name;
extern decltype(&::sqlite3_column_name16) sqlite3_column_name16;
extern decltype(&::sqlite3_column_decltype) sqlite3_column_decltype;
extern decltype(&::sqlite3_column_decltype16) sqlite3_column_decltype16;
extern decltype(&::sqlite3_step) sqlite3_step;
extern decltype(&::sqlite3_data_count) sqlite3_data_count;
extern decltype(&::sqlite3_column_blob) sqlite3_column_blob;
extern decltype(&::sqlite3_column_bytes) sqlite3_column_bytes;
extern decltype(&::sqlite3_column_bytes16) sqlite3_column_bytes16;
extern decltype(&::sqlite3_column_double) sqlite3_column_double;
extern decltype(&::sqlite3_column_int) sqlite3_column_int;
extern decltype(&::sqlite3_column_int64) sqlite3_column_int64;
extern decltype(&::sqlite3_column_text) sqlite3_column_text;
extern decltype(&::sqlite3_column_text16) sqlite3_column_text16;
extern decltype(&::sqlite3_column_type) sqlite3_column_type;
extern decltype(&::sqlite3_column_origin_name) sqlite3_column_origin_name;
extern decltype(&::sqlite3_column_origin_name16) sqlite3_column_origin_name16;
extern decltype(&::sqlite3_column_table_name) sqlite3_column_table_name;
extern decltype(&::sqlite3_column_table_name16) sqlite3_column_table_name16;
extern decltype(&::sqlite3_finalize) sqlite3_finalize;
extern decltype(&::sqlite3_reset) sqlite3_reset;
extern decltype(&::sqlite3_create_function) sqlite3_create_function;
extern decltype(&::sqlite3_create_function16) sqlite3_create_function16;
extern decltype(&::sqlite3_aggregate_count) sqlite3_aggregate_count;
extern decltype(&::sqlite3_value_blob) sqlite3_value_blob;
extern decltype(&::sqlite3_value_bytes) sqlite3_value_bytes;
extern decltype(&::sqlite3_value_double) sqlite3_value_double;
extern decltype(&::sqlite3_value_int) sqlite3_value_int;
extern decltype(&::sqlite3_value_int64) sqlite3_value_int64;
extern decltype(&::sqlite3_value_text) sqlite3_value_text;
extern decltype(&::sqlite3_value_text16) sqlite3_value_text16;
extern decltype(&::sqlite3_value_type) sqlite3_value_type;
extern decltype(&::sqlite3_aggregate_context) sqlite3_aggregate_context;
extern decltype(&::sqlite3_user_data) sqlite3_user_data;
extern decltype(&::sqlite3_get_auxdata) sqlite3_get_auxdata;
extern decltype(&::sqlite3_set_auxdata) sqlite3_set_auxdata;
extern decltype(&::sqlite3_result_blob) sqlite3_result_blob;
extern decltype(&::sqlite3_result_double) sqlite3_result_double;
extern decltype(&::sqlite3_result_error) sqlite3_result_error;
extern decltype(&::sqlite3_result_int) sqlite3_result_int;
extern decltype(&::sqlite3_result_int64) sqlite3_result_int64;
extern decltype(&::sqlite3_result_null) sqlite3_result_null;
extern decltype(&::sqlite3_result_text) sqlite3_result_text;
extern decltype(&::sqlite3_result_text16) sqlite3_result_text16;
extern decltype(&::sqlite3_result_value) sqlite3_result_value;
extern decltype(&::sqlite3_create_collation) sqlite3_create_collation;
extern decltype(&::sqlite3_collation_needed) sqlite3_collation_needed;
extern decltype(&::sqlite3_bind_parameter_count) sqlite3_bind_parameter_count;
extern decltype(&::sqlite3_bind_parameter_name) sqlite3_bind_parameter_name;
extern decltype(&::sqlite3_get_autocommit) sqlite3_get_autocommit;
extern decltype(&::sqlite3_create_function_v2) sqlite3_create_function_v2;
extern decltype(&::sqlite3_vfs_find) sqlite3_vfs_find;
extern decltype(&::sqlite3_vfs_register) sqlite3_vfs_register;
extern decltype(&::sqlite3_vfs_unregister) sqlite3_vfs_unregister;
extern decltype(&::sqlite3_column_value) sqlite3_column_value;

// Optional entry points: bound when the library exports them, null when it
// does not (a library built without them is used all the same, only the
// feature that needs one is not offered). Each binding that gets past the
// mandatory names sets them, to an address or to null.
//
// sqlite3_preupdate_hook (only in a library built with the pre-update hook):
// sets the connection's one pre-update hook and returns the user data of
// the one before. The dataset watches it while writing a row of a table
// whose key clash deletes rows (ON CONFLICT REPLACE), to drop those rows
// from its record cache; without it such rows stay shown until the next
// read.
using TSqlitePreUpdateHookFunction = void* (*)(sqlite3* Db, TLumbraPreUpdateHook Hook, void* UserData);
extern TSqlitePreUpdateHookFunction sqlite3_preupdate_hook;

// One lookup of the binding: the exported name, how to store the address
// found for it, and how to read the pointer back.
struct TLumbraEntryPoint {
  const char* Name;
  void (*Bind)(void* Address);
  void* (*Bound)();
};

// The 90 lookups in the order they are made. sqlite3_bind_parameter_index is
// looked up twice (places 26 and 83), so 88 distinct names. Place 84,
// sqlite3_column_bytes16, gives the length of a UTF-16 text value, which
// may hold zero characters; place 85, sqlite3_get_autocommit, tells the
// transaction object whether SQLite still holds a transaction it counts
// (SQLite ends one by itself on a full disk, an I/O error or an interrupt);
// the last, sqlite3_create_function_v2, registers an SQL function together
// with the destructor of its user data, which SQLite calls when the function
// is replaced or removed or the connection closes. Places 87 to 89,
// sqlite3_vfs_find, sqlite3_vfs_register and sqlite3_vfs_unregister, reach
// SQLite's file layers: the library itself opens every file through the
// default one; tests wrap it to fail chosen file operations. Place 90,
// sqlite3_column_value, gives the record cache a column's value in one call
// on the connection, whose type and number it then reads without another.
extern const std::array<TLumbraEntryPoint, 90> SqliteEntryPoints;
// The optional lookups, made after the mandatory ones.
extern const std::array<TLumbraEntryPoint, 1> SqliteOptionalEntryPoints;

// The address of the exported symbol Name (exact, case-sensitive). Raises the
// general error "The function <Name> was not found in the current installed
// Sqlite library" when the library does not export it.
void* GetEntryPoint(const platform::DynLib& LibraryHandle, const char* Name);

// Increments LibraryLoadCount, then binds every entry point in order. Stops at
// the first missing name with the error of GetEntryPoint: pointers bound
// before it keep their new addresses, later ones (the optional ones
// included) keep what they held. Then binds each optional entry point, to
// null when the library lacks it.
void LoadSqliteEntryPoints(const platform::DynLib& LibraryHandle);

}  // namespace lumbra
