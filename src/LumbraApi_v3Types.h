// LumbraApi_v3Types.h — the callback types the component set hands to SQLite
// and the opaque SQLite handles, without the SQLite C header: for headers
// that only pass them along (the engine). The binding itself is LumbraApi_v3.h.
#pragma once

#include <functional>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_context;
struct sqlite3_value;

namespace lumbra {

// The argument vector of a call of a user-defined SQL function.
using PPSqliteValue = sqlite3_value**;
// Body of a scalar function, step of an aggregate.
using TFuncHandler = void (*)(sqlite3_context* context, int nArgs, PPSqliteValue args);
// Final step of an aggregate.
using TFuncFinalizer = void (*)(sqlite3_context* context);
// Releases the user data of an SQL function; SQLite calls it when the
// function is replaced or removed, when the connection closes, and when the
// registration itself fails.
using TFuncDestroy = void (*)(void* UserData);
// The same bodies as C++ callables: a scalar body or an aggregate step, and
// an aggregate's final step. What they capture lives as long as the function
// stays registered. An exception thrown by one becomes the SQL error of the
// call (sqlite3_result_error with its message).
using TLumbraFunction = std::function<void(sqlite3_context* context, int nArgs, PPSqliteValue args)>;
using TLumbraFinalFunction = std::function<void(sqlite3_context* context)>;
// Row callback of TLumbraEngine::ExecSQL; accepted there and never handed to
// the library.
using TLumbraExecCallBack = std::function<int(int acolumns, char** aColumnValues, char** aColumnNames)>;
// SQLite's pre-update hook: told of each row about to be inserted, updated
// or deleted on the connection (Op: 18 insert, 9 delete, 23 update), with
// the database name ("main", "temp" or an attached alias), the table, the
// row's rowid before and after. See TLumbraEngine::SetPreUpdateHook.
using TLumbraPreUpdateHook = void (*)(void* UserData, sqlite3* Db, int Op, const char* DatabaseName,
                                      const char* TableName, long long OldRowId, long long NewRowId);

}  // namespace lumbra
