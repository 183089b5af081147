#pragma once

// The files pane's import: hands the chosen sources' bookmarks and paths to the background agent
// and answers with the agent's own import reply (what it copied and refused, source by source),
// or, when a successful reply carries none, with every source imported; with the text of the error
// when the call failed. Never throws.

#include "shared/broker-client/FCPClientBrokerCalls.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <variant>

namespace quorvel {

// The agent's reply, or the error's one-line description.
using FCPImportDocumentsResult = std::variant<QString, QuorvelFCPImportDocumentsReply>;

class QuorvelFCPFilesService {
public:
    explicit QuorvelFCPFilesService(FCPClientBrokerCalls::Client client);

    QCoro::Task<FCPImportDocumentsResult> importDocuments(QString workspacePath, QList<QByteArray> sourceBookmarks,
                                                          QStringList sourcePaths) const;

private:
    FCPClientBrokerCalls::Client m_client;
};

} // namespace quorvel
