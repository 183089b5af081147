#include "QuorvelDazovUreZezazadi/views/QuorvelFCPFilesService.h"

#include "QuorvelDazovUreZezazadi/model/PanelCallOutcome.h"

#include "shared/config/ErrorText.h"

namespace quorvel {

QuorvelFCPFilesService::QuorvelFCPFilesService(FCPClientBrokerCalls::Client client) : m_client(std::move(client)) {}

QCoro::Task<FCPImportDocumentsResult> QuorvelFCPFilesService::importDocuments(QString workspacePath,
                                                                              QList<QByteArray> sourceBookmarks,
                                                                              QStringList sourcePaths) const
{
    if (!m_client)
        co_return FCPImportDocumentsResult(QStringLiteral("The Final Cut agent cannot be reached."));
    FCPImportDocumentsRequest request{std::move(workspacePath), std::move(sourceBookmarks), std::move(sourcePaths)};
    auto call = panelmodel::outcomeOf(FCPClientBrokerCalls::importDocuments(m_client, std::move(request)));
    auto outcome = co_await std::move(call);
    if (outcome.failure)
        co_return FCPImportDocumentsResult(errorText(outcome.failure));
    // The listing is reloaded by the pane when something arrived, so the reply's patch is not used.
    co_return FCPImportDocumentsResult(std::move(outcome.value->reply));
}

} // namespace quorvel
