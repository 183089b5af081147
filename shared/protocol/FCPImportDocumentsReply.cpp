/*
 * Turns the per-document results of an import into one reply: it counts the imported items, then
 * picks the success flag and status text from that count and the total.
 */
#include "shared/protocol/FCPImportDocumentsReply.h"

namespace quorvel {

using Reply = QuorvelFCPImportDocumentsReply;
using Outcome = Reply::ItemResult::Outcome;

Reply Reply::summary(QList<Reply::ItemResult> results)
{
    const qint64 total = results.size();
    qint64 imported = 0;
    for (const Reply::ItemResult &result : results)
        imported += result.outcome == Outcome::imported ? 1 : 0;
    // The total and the count are taken before this line because the results are moved away here.
    // Success starts true, and an empty selection leaves it so.
    Reply reply{true, {}, imported, std::move(results)};
    if (total == 0) {
        reply.statusText = QStringLiteral("No documents were selected.");
    } else if (imported == 0) {
        reply.success = false;
        reply.statusText = QStringLiteral("No supported documents were imported.");
    } else if (imported < total) {
        // With two of three imported this reads "Imported 2 of 3 selected documents." and success
        // stays true.
        reply.statusText = QStringLiteral("Imported %1 of %2 selected document%3.")
                               .arg(QString::number(imported), QString::number(total),
                                    total == 1 ? QString() : QStringLiteral("s"));
    } else {
        reply.statusText =
            QStringLiteral("Imported %1 document%2.").arg(QString::number(imported), imported == 1 ? QString() : QStringLiteral("s"));
    }
    return reply;
}

} // namespace quorvel
