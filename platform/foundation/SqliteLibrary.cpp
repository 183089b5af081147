#include "platform/foundation/SqliteLibrary.h"

#include "platform/foundation/LoadableModule.h"

#include <atomic>

namespace quorvel {

const sqlite3_api_routines &sqliteLibrary()
{
    // A loaded module stays for the life of the process: its table is kept after the first load.
    static std::atomic<const sqlite3_api_routines *> loadedSqliteRoutines{nullptr};
    if (const sqlite3_api_routines *routines = loadedSqliteRoutines.load(std::memory_order_acquire))
        return *routines;
    const sqlite3_api_routines &routines = loadModuleInterface<sqlite3_api_routines>("sqlite", "quorvel_sqlite");
    loadedSqliteRoutines.store(&routines, std::memory_order_release);
    return routines;
}

} // namespace quorvel
