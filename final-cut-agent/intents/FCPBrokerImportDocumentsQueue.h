#pragma once

#include "shared/protocol/FCPImportDocumentsReply.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace quorvel {

class SerialQueue;

// Imports of picked documents run here one at a time, in the order they are handed in: two
// imports into one "docs" must not pick the same free name, and a later pick must not land
// before an earlier one. The queue hands each import to its own worker thread, where the copying
// runs under no lock; an import waiting its turn holds no thread. Made on first use, it lives for
// the whole process.
class FCPBrokerImportDocumentsQueue {
public:
    using Body = std::function<QuorvelFCPImportDocumentsReply()>;

    // "com.quorvel.fcp.broker.importDocuments", the worker's name.
    static QString label();

    // Queues `body` behind every import handed in before it and completes, exactly once, with its
    // reply (or its error) on the awaiting coroutine's thread. The body is queued before this
    // returns.
    static QCoro::Task<QuorvelFCPImportDocumentsReply> run(Body body);

private:
    static SerialQueue &queue();
};

} // namespace quorvel
