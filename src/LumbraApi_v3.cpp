// LumbraApi_v3.cpp — the process-wide entry point pointers, the ordered
// lookup table and the binding routine.
#include "LumbraApi_v3.h"

#include <type_traits>

#include "LumbraErrorLang.h"
#include "platform/DynLib.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"

namespace lumbra {

// Raised at the very start of every LoadSqliteEntryPoints call, before any symbol is looked up, so
// it counts load attempts, including one that throws partway through its required symbols.
int LibraryLoadCount = 0;

// Process-wide pointers, each typed by decltype of its declaration in sqlite3.h, so a call through
// one is checked against the C API's own signature. They start null and stay null until
// LoadSqliteEntryPoints binds them, so calling one before a load that got past its entry calls
// through a null pointer.
decltype(&::sqlite3_libversion) sqlite3_libversion = nullptr;
decltype(&::sqlite3_libversion_number) sqlite3_libversion_number = nullptr;
decltype(&::sqlite3_sourceid) sqlite3_sourceid = nullptr;
decltype(&::sqlite3_compileoption_used) sqlite3_compileoption_used = nullptr;
decltype(&::sqlite3_close) sqlite3_close = nullptr;
decltype(&::sqlite3_exec) sqlite3_exec = nullptr;
decltype(&::sqlite3_sql) sqlite3_sql = nullptr;
decltype(&::sqlite3_last_insert_rowid) sqlite3_last_insert_rowid = nullptr;
decltype(&::sqlite3_changes) sqlite3_changes = nullptr;
decltype(&::sqlite3_total_changes) sqlite3_total_changes = nullptr;
decltype(&::sqlite3_interrupt) sqlite3_interrupt = nullptr;
decltype(&::sqlite3_complete) sqlite3_complete = nullptr;
decltype(&::sqlite3_busy_handler) sqlite3_busy_handler = nullptr;
decltype(&::sqlite3_busy_timeout) sqlite3_busy_timeout = nullptr;
decltype(&::sqlite3_free) sqlite3_free = nullptr;
decltype(&::sqlite3_open) sqlite3_open = nullptr;
decltype(&::sqlite3_open16) sqlite3_open16 = nullptr;
decltype(&::sqlite3_errcode) sqlite3_errcode = nullptr;
decltype(&::sqlite3_errmsg) sqlite3_errmsg = nullptr;
decltype(&::sqlite3_errmsg16) sqlite3_errmsg16 = nullptr;
decltype(&::sqlite3_prepare_v2) sqlite3_prepare_v2 = nullptr;
decltype(&::sqlite3_prepare16_v2) sqlite3_prepare16_v2 = nullptr;
decltype(&::sqlite3_get_table) sqlite3_get_table = nullptr;
decltype(&::sqlite3_free_table) sqlite3_free_table = nullptr;
decltype(&::sqlite3_clear_bindings) sqlite3_clear_bindings = nullptr;
decltype(&::sqlite3_bind_parameter_index) sqlite3_bind_parameter_index = nullptr;
decltype(&::sqlite3_bind_double) sqlite3_bind_double = nullptr;
decltype(&::sqlite3_bind_int) sqlite3_bind_int = nullptr;
decltype(&::sqlite3_bind_int64) sqlite3_bind_int64 = nullptr;
decltype(&::sqlite3_bind_null) sqlite3_bind_null = nullptr;
decltype(&::sqlite3_bind_text) sqlite3_bind_text = nullptr;
decltype(&::sqlite3_bind_text16) sqlite3_bind_text16 = nullptr;
decltype(&::sqlite3_bind_blob) sqlite3_bind_blob = nullptr;
decltype(&::sqlite3_column_count) sqlite3_column_count = nullptr;
decltype(&::sqlite3_column_name) sqlite3_column_name = nullptr;
decltype(&::sqlite3_column_name16) sqlite3_column_name16 = nullptr;
decltype(&::sqlite3_column_decltype) sqlite3_column_decltype = nullptr;
decltype(&::sqlite3_column_decltype16) sqlite3_column_decltype16 = nullptr;
decltype(&::sqlite3_step) sqlite3_step = nullptr;
decltype(&::sqlite3_data_count) sqlite3_data_count = nullptr;
decltype(&::sqlite3_column_blob) sqlite3_column_blob = nullptr;
decltype(&::sqlite3_column_bytes) sqlite3_column_bytes = nullptr;
decltype(&::sqlite3_column_bytes16) sqlite3_column_bytes16 = nullptr;
decltype(&::sqlite3_column_double) sqlite3_column_double = nullptr;
decltype(&::sqlite3_column_int) sqlite3_column_int = nullptr;
decltype(&::sqlite3_column_int64) sqlite3_column_int64 = nullptr;
decltype(&::sqlite3_column_text) sqlite3_column_text = nullptr;
decltype(&::sqlite3_column_text16) sqlite3_column_text16 = nullptr;
decltype(&::sqlite3_column_type) sqlite3_column_type = nullptr;
decltype(&::sqlite3_column_origin_name) sqlite3_column_origin_name = nullptr;
decltype(&::sqlite3_column_origin_name16) sqlite3_column_origin_name16 = nullptr;
decltype(&::sqlite3_column_table_name) sqlite3_column_table_name = nullptr;
decltype(&::sqlite3_column_table_name16) sqlite3_column_table_name16 = nullptr;
decltype(&::sqlite3_finalize) sqlite3_finalize = nullptr;
decltype(&::sqlite3_reset) sqlite3_reset = nullptr;
decltype(&::sqlite3_create_function) sqlite3_create_function = nullptr;
decltype(&::sqlite3_create_function16) sqlite3_create_function16 = nullptr;
decltype(&::sqlite3_aggregate_count) sqlite3_aggregate_count = nullptr;
decltype(&::sqlite3_value_blob) sqlite3_value_blob = nullptr;
decltype(&::sqlite3_value_bytes) sqlite3_value_bytes = nullptr;
decltype(&::sqlite3_value_double) sqlite3_value_double = nullptr;
decltype(&::sqlite3_value_int) sqlite3_value_int = nullptr;
decltype(&::sqlite3_value_int64) sqlite3_value_int64 = nullptr;
decltype(&::sqlite3_value_text) sqlite3_value_text = nullptr;
decltype(&::sqlite3_value_text16) sqlite3_value_text16 = nullptr;
decltype(&::sqlite3_value_type) sqlite3_value_type = nullptr;
decltype(&::sqlite3_aggregate_context) sqlite3_aggregate_context = nullptr;
decltype(&::sqlite3_user_data) sqlite3_user_data = nullptr;
decltype(&::sqlite3_get_auxdata) sqlite3_get_auxdata = nullptr;
decltype(&::sqlite3_set_auxdata) sqlite3_set_auxdata = nullptr;
decltype(&::sqlite3_result_blob) sqlite3_result_blob = nullptr;
decltype(&::sqlite3_result_double) sqlite3_result_double = nullptr;
decltype(&::sqlite3_result_error) sqlite3_result_error = nullptr;
decltype(&::sqlite3_result_int) sqlite3_result_int = nullptr;
decltype(&::sqlite3_result_int64) sqlite3_result_int64 = nullptr;
decltype(&::sqlite3_result_null) sqlite3_result_null = nullptr;
decltype(&::sqlite3_result_text) sqlite3_result_text = nullptr;
decltype(&::sqlite3_result_text16) sqlite3_result_text16 = nullptr;
decltype(&::sqlite3_result_value) sqlite3_result_value = nullptr;
decltype(&::sqlite3_create_collation) sqlite3_create_collation = nullptr;
decltype(&::sqlite3_collation_needed) sqlite3_collation_needed = nullptr;
decltype(&::sqlite3_bind_parameter_count) sqlite3_bind_parameter_count = nullptr;
decltype(&::sqlite3_bind_parameter_name) sqlite3_bind_parameter_name = nullptr;
decltype(&::sqlite3_get_autocommit) sqlite3_get_autocommit = nullptr;
decltype(&::sqlite3_create_function_v2) sqlite3_create_function_v2 = nullptr;
decltype(&::sqlite3_vfs_find) sqlite3_vfs_find = nullptr;
decltype(&::sqlite3_vfs_register) sqlite3_vfs_register = nullptr;
decltype(&::sqlite3_vfs_unregister) sqlite3_vfs_unregister = nullptr;
decltype(&::sqlite3_column_value) sqlite3_column_value = nullptr;
// Typed through TSqlitePreUpdateHookFunction rather than decltype, since the header declares the
// hook only in builds that enable it. It is bound from the optional table, so it can stay null
// after a successful load, and a caller must test it before use.
TSqlitePreUpdateHookFunction sqlite3_preupdate_hook = nullptr;

// The hook's type is written without the C header's declaration (which only
// a build with the hook enables): its rowids are SQLite's 64-bit integers.
static_assert(std::is_same_v<sqlite3_int64, long long>);

// Function and object pointers convert through reinterpret_cast: the dynamic
// loader hands out plain addresses, and the C API's own signatures (taken
// from sqlite3.h) give every pointer its type.
#define LUMBRA_ENTRY(name)                                                                \
  TLumbraEntryPoint {                                                                     \
#name, [](void* address) { name = reinterpret_cast<decltype(name)>(address); },         \
    []() { return reinterpret_cast<void*>(name); } \
  }

// Each entry pairs the symbol's name, made from the macro argument, with a lambda that stores an
// address into the global of that name and one that reads the global back as void*. The array
// order is the lookup order: the first missing symbol throws, leaving the entries before it bound
// and those after it untouched. The element count is part of the type, so an added initializer
// needs a larger count or the table no longer compiles.
const std::array<TLumbraEntryPoint, 90> SqliteEntryPoints{{
    LUMBRA_ENTRY(sqlite3_libversion),
    LUMBRA_ENTRY(sqlite3_libversion_number),
    LUMBRA_ENTRY(sqlite3_sourceid),
    LUMBRA_ENTRY(sqlite3_compileoption_used),
    LUMBRA_ENTRY(sqlite3_close),
    LUMBRA_ENTRY(sqlite3_exec),
    LUMBRA_ENTRY(sqlite3_sql),
    LUMBRA_ENTRY(sqlite3_last_insert_rowid),
    LUMBRA_ENTRY(sqlite3_changes),
    LUMBRA_ENTRY(sqlite3_total_changes),
    LUMBRA_ENTRY(sqlite3_interrupt),
    LUMBRA_ENTRY(sqlite3_complete),
    LUMBRA_ENTRY(sqlite3_busy_handler),
    LUMBRA_ENTRY(sqlite3_busy_timeout),
    LUMBRA_ENTRY(sqlite3_free),
    LUMBRA_ENTRY(sqlite3_open),
    LUMBRA_ENTRY(sqlite3_open16),
    LUMBRA_ENTRY(sqlite3_errcode),
    LUMBRA_ENTRY(sqlite3_errmsg),
    LUMBRA_ENTRY(sqlite3_errmsg16),
    LUMBRA_ENTRY(sqlite3_prepare_v2),
    LUMBRA_ENTRY(sqlite3_prepare16_v2),
    LUMBRA_ENTRY(sqlite3_get_table),
    LUMBRA_ENTRY(sqlite3_free_table),
    LUMBRA_ENTRY(sqlite3_clear_bindings),
    LUMBRA_ENTRY(sqlite3_bind_parameter_index),
    LUMBRA_ENTRY(sqlite3_bind_double),
    LUMBRA_ENTRY(sqlite3_bind_int),
    LUMBRA_ENTRY(sqlite3_bind_int64),
    LUMBRA_ENTRY(sqlite3_bind_null),
    LUMBRA_ENTRY(sqlite3_bind_text),
    LUMBRA_ENTRY(sqlite3_bind_text16),
    LUMBRA_ENTRY(sqlite3_bind_blob),
    LUMBRA_ENTRY(sqlite3_column_count),
    LUMBRA_ENTRY(sqlite3_column_name),
    LUMBRA_ENTRY(sqlite3_column_name16),
    LUMBRA_ENTRY(sqlite3_column_decltype),
    LUMBRA_ENTRY(sqlite3_column_decltype16),
    LUMBRA_ENTRY(sqlite3_step),
    LUMBRA_ENTRY(sqlite3_data_count),
    LUMBRA_ENTRY(sqlite3_column_blob),
    LUMBRA_ENTRY(sqlite3_column_bytes),
    LUMBRA_ENTRY(sqlite3_column_double),
    LUMBRA_ENTRY(sqlite3_column_int),
    LUMBRA_ENTRY(sqlite3_column_int64),
    LUMBRA_ENTRY(sqlite3_column_text),
    LUMBRA_ENTRY(sqlite3_column_text16),
    LUMBRA_ENTRY(sqlite3_column_type),
    LUMBRA_ENTRY(sqlite3_column_origin_name),
    LUMBRA_ENTRY(sqlite3_column_origin_name16),
    LUMBRA_ENTRY(sqlite3_column_table_name),
    LUMBRA_ENTRY(sqlite3_column_table_name16),
    LUMBRA_ENTRY(sqlite3_finalize),
    LUMBRA_ENTRY(sqlite3_reset),
    LUMBRA_ENTRY(sqlite3_create_function),
    LUMBRA_ENTRY(sqlite3_create_function16),
    LUMBRA_ENTRY(sqlite3_aggregate_count),
    LUMBRA_ENTRY(sqlite3_value_blob),
    LUMBRA_ENTRY(sqlite3_value_bytes),
    LUMBRA_ENTRY(sqlite3_value_double),
    LUMBRA_ENTRY(sqlite3_value_int),
    LUMBRA_ENTRY(sqlite3_value_int64),
    LUMBRA_ENTRY(sqlite3_value_text),
    LUMBRA_ENTRY(sqlite3_value_text16),
    LUMBRA_ENTRY(sqlite3_value_type),
    LUMBRA_ENTRY(sqlite3_aggregate_context),
    LUMBRA_ENTRY(sqlite3_user_data),
    LUMBRA_ENTRY(sqlite3_get_auxdata),
    LUMBRA_ENTRY(sqlite3_set_auxdata),
    LUMBRA_ENTRY(sqlite3_result_blob),
    LUMBRA_ENTRY(sqlite3_result_double),
    LUMBRA_ENTRY(sqlite3_result_error),
    LUMBRA_ENTRY(sqlite3_result_int),
    LUMBRA_ENTRY(sqlite3_result_int64),
    LUMBRA_ENTRY(sqlite3_result_null),
    LUMBRA_ENTRY(sqlite3_result_text),
    LUMBRA_ENTRY(sqlite3_result_text16),
    LUMBRA_ENTRY(sqlite3_result_value),
    LUMBRA_ENTRY(sqlite3_create_collation),
    LUMBRA_ENTRY(sqlite3_collation_needed),
    LUMBRA_ENTRY(sqlite3_bind_parameter_count),
    LUMBRA_ENTRY(sqlite3_bind_parameter_name),
    LUMBRA_ENTRY(sqlite3_bind_parameter_index),
    LUMBRA_ENTRY(sqlite3_column_bytes16),
    LUMBRA_ENTRY(sqlite3_get_autocommit),
    LUMBRA_ENTRY(sqlite3_create_function_v2),
    LUMBRA_ENTRY(sqlite3_vfs_find),
    LUMBRA_ENTRY(sqlite3_vfs_register),
    LUMBRA_ENTRY(sqlite3_vfs_unregister),
    LUMBRA_ENTRY(sqlite3_column_value),
}};

// Symbols the library may lack. LoadSqliteEntryPoints looks these up with Symbol directly, not
// through GetEntryPoint, so a missing one binds nullptr instead of raising an error.
const std::array<TLumbraEntryPoint, 1> SqliteOptionalEntryPoints{{
    LUMBRA_ENTRY(sqlite3_preupdate_hook),
}};

#undef LUMBRA_ENTRY

// Turns a failed lookup into an exception whose text is the msgFunctionNotFound message with Name
// filled in, so the error names the missing function. It never returns null, which lets the
// required table bind without checking each result.
void* GetEntryPoint(const platform::DynLib& LibraryHandle, const char* Name) {
  void* address = LibraryHandle.Symbol(Name);
  // The message comes from LumbraMsg, so its wording follows whatever language that lookup
  // selects, while Name is inserted unchanged.
  if (!address) throw platform::Exception(platform::Format(LumbraMsg(msgFunctionNotFound), {Name}));
  return address;
}

// Binds the required table first and then the optional one, both from the same open handle. A
// throw from the required loop skips the optional table entirely, so the hook keeps its earlier
// value. A later call with another handle overwrites every pointer it reaches with that library's
// addresses, so each bound pointer reflects the most recent load that got that far.
void LoadSqliteEntryPoints(const platform::DynLib& LibraryHandle) {
  // Counted before any lookup, so the count also rises on a load that fails.
  ++LibraryLoadCount;
  // The range loop visits the entries in array order, and GetEntryPoint throws on the first name
  // the library does not export.
  for (const TLumbraEntryPoint& entry : SqliteEntryPoints) entry.Bind(GetEntryPoint(LibraryHandle, entry.Name));
  // Symbol's result goes straight to Bind, so an absent symbol stores nullptr. Loading a library
  // without the hook after one that had it therefore clears the earlier binding rather than
  // keeping a stale address.
  for (const TLumbraEntryPoint& entry : SqliteOptionalEntryPoints) entry.Bind(LibraryHandle.Symbol(entry.Name));
}

}  // namespace lumbra
