// The "sqlite" module: the functions of the SQLite library that our database readers and
// writers call, as one table.

#include "platform/foundation/LoadableModule.h"

// Must stand before sqlite3ext.h: without it that header turns each sqlite3_ name into a macro
// that reads a function table, and the assignments below would no longer take the library's own
// functions.
#define SQLITE_CORE 1
#include <sqlite3.h>
#include <sqlite3ext.h>

QUORVEL_MODULE_ENTRY const sqlite3_api_routines *quorvel_sqlite()
{
    // Filled once, on the first call; later calls return the same address. Entries not assigned
    // here stay null, so a caller needing another function must have it added first.
    static const sqlite3_api_routines routines = [] {
        sqlite3_api_routines table{};
        table.open_v2 = sqlite3_open_v2;
        table.close = sqlite3_close;
        table.exec = sqlite3_exec;
        table.errmsg = sqlite3_errmsg;
        table.prepare_v2 = sqlite3_prepare_v2;
        table.bind_blob = sqlite3_bind_blob;
        table.bind_int64 = sqlite3_bind_int64;
        table.bind_text = sqlite3_bind_text;
        table.step = sqlite3_step;
        table.finalize = sqlite3_finalize;
        table.column_type = sqlite3_column_type;
        table.column_blob = sqlite3_column_blob;
        table.column_bytes = sqlite3_column_bytes;
        table.column_text = sqlite3_column_text;
        table.column_int64 = sqlite3_column_int64;
        table.last_insert_rowid = sqlite3_last_insert_rowid;
        return table;
    }();
    return &routines;
}
