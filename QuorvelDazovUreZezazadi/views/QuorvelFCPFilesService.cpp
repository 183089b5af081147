#include "QuorvelDazovUreZezazadi/views/QuorvelFCPFilesService.h"

#include "QuorvelDazovUreZezazadi/model/PanelCallOutcome.h"

#include "shared/config/ErrorText.h"

#include <QDir>
#include <QFileInfo>

namespace quorvel {

QuorvelFCPFilesService::QuorvelFCPFilesService(FCPClientBrokerCalls::Client client) : m_client(std::move(client)) {}

QCoro::Task<FCPImportDocumentsResult> QuorvelFCPFilesService::importDocuments(QString workspacePath,
                                                                              QList<QByteArray> sourceBookmarks,
                                                                              QStringList sourcePaths) const
{
    if (!m_client)
        co_return FCPImportDocumentsResult(QStringLiteral("The Final Cut agent cannot be reached."));
    FCPImportDocumentsRequest request{std::move(workspacePath), std::move(sourceBookmarks), sourcePaths};
    auto call = panelmodel::outcomeOf(FCPClientBrokerCalls::importDocuments(m_client, std::move(request)));
    auto outcome = co_await std::move(call);
    if (outcome.failure)
        co_return FCPImportDocumentsResult(errorText(outcome.failure));
    // The listing is reloaded by the pane when something arrived, so the reply's patch is not used.
    // The agent's own results say which sources it refused; counting every path as imported
    // would report a refused document as imported.
    if (outcome.value->reply)
        co_return FCPImportDocumentsResult(std::move(*outcome.value->reply));
    // A successful reply without them took every source.
    QList<QuorvelFCPImportDocumentsReply::ItemResult> results;
    for (const QString &path : std::as_const(sourcePaths))
        results.append({QFileInfo(QDir::cleanPath(path)).fileName(), QuorvelFCPImportDocumentsReply::ItemResult::Outcome::imported,
                        std::nullopt, std::nullopt});
    co_return FCPImportDocumentsResult(QuorvelFCPImportDocumentsReply::summary(std::move(results)));
}

} // namespace quorvel
