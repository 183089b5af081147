#pragma once

// SQLite as a module mapped on its first use: the library is large and bound at load time, so
// linking it would cost every process that links a reader of databases its relocations at
// start, whether it ever opens one or not.
//
// A source that calls SQLite includes this header instead of <sqlite3.h>: the sqlite3_* names
// then call through the module's function table, which the first call loads; a module that
// cannot be loaded throws LoadableModuleError out of that call. The table holds only the
// functions that module/SqliteModule.cpp fills in: a source that calls another adds it there.
#include <sqlite3ext.h>

namespace quorvel {

// The module's functions, loaded at the first call. Thread-safe. Throws LoadableModuleError.
const sqlite3_api_routines &sqliteLibrary();

} // namespace quorvel

#define sqlite3_api (&::quorvel::sqliteLibrary())
