#include "final-cut-agent/intents/FCPBrokerRuntimeDataStore.h"

namespace quorvel {

FCPBrokerRuntimeDataStore &FCPBrokerRuntimeDataStore::shared()
{
    // Never destroyed, like the tracker whose cancel tasks reach it while the process ends.
    static auto *store = new FCPBrokerRuntimeDataStore;
    return *store;
}

} // namespace quorvel
