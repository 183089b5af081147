#include "final-cut-agent/intents/FCPBrokerRuntimeDataStore.h"

namespace quorvel {

FCPBrokerRuntimeDataStore &FCPBrokerRuntimeDataStore::shared()
{
    static FCPBrokerRuntimeDataStore store;
    return store;
}

} // namespace quorvel
