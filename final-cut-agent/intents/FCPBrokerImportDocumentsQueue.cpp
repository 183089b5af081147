#include "final-cut-agent/intents/FCPBrokerImportDocumentsQueue.h"

#include "platform/foundation/SerialQueue.h"

namespace quorvel {

QString FCPBrokerImportDocumentsQueue::label()
{
    return QStringLiteral("com.quorvel.fcp.broker.importDocuments");
}

SerialQueue &FCPBrokerImportDocumentsQueue::queue()
{
    // Never destroyed: an import still copying at exit must not hold the process up.
    static SerialQueue *const imports = new SerialQueue(label());
    return *imports;
}

QCoro::Task<QuorvelFCPImportDocumentsReply> FCPBrokerImportDocumentsQueue::run(Body body)
{
    return queue().run(std::move(body));
}

} // namespace quorvel
