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
// Row callback of TLumbraEngine::ExecSQL; accepted there and never handed to
// the library.
using TLumbraExecCallBack = std::function<int(int acolumns, char** aColumnValues, char** aColumnNames)>;

}  // namespace lumbra
