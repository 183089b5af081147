/*
 * Hashes a thread's agent binding, and the record that pairs it with the thread, over the same
 * members their equality compares.
 */
#include "shared/protocol/FCPThreadRecords.h"

#include <QHashFunctions>

namespace quorvel {

size_t qHash(const FCPThreadAgentBinding &binding, size_t seed)
{
    // has_value() is hashed beside the text, so an absent effort and an empty one, which compare
    // unequal, do not feed the same input.
    return qHashMulti(seed, binding.backendIdentifier, binding.backendDisplayName, binding.modelId,
                      binding.modelDisplayName, binding.modelShortLabel, binding.reasoningEffort.has_value(),
                      binding.reasoningEffort.value_or(QString()), binding.reasoningDisplayName.has_value(),
                      binding.reasoningDisplayName.value_or(QString()));
}

size_t qHash(const FCPChatThreadRecord &record, size_t seed)
{
    return qHashMulti(seed, record.thread, record.agentBinding);
}

} // namespace quorvel
