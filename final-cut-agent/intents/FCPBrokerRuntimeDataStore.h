#pragma once

#include "final-cut-agent/intents/FCPBrokerRuntimeData.h"

#include <mutex>
#include <utility>

namespace quorvel {

// The one owner of the runtime data. Each call of perform() is one atomic operation on the
// data; the operation must not wait for anything outside the store, and callers must not
// split a decision into a read and a later write.
class FCPBrokerRuntimeDataStore {
public:
    static FCPBrokerRuntimeDataStore &shared();

    template <class Operation>
    auto perform(Operation &&operation)
    {
        std::lock_guard guard(m_mutex);
        return std::forward<Operation>(operation)(m_data);
    }

    FCPBrokerRuntimeSnapshot snapshot()
    {
        return perform([](FCPBrokerRuntimeData &data) { return data.snapshot(); });
    }

    // Forgets everything, as a restart of the background agent does; for tests.
    void resetForTesting()
    {
        perform([](FCPBrokerRuntimeData &data) { data = {}; });
    }

private:
    std::mutex m_mutex;
    FCPBrokerRuntimeData m_data;
};

} // namespace quorvel
