#pragma once

#include "shared/protocol/FCPImportDocumentsReply.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

struct FCPImportDocumentsRequest;

QByteArray encodeImportDocumentsReply(const QuorvelFCPImportDocumentsReply &reply);

// Copies the documents the panel picked into the workspace's "docs" folder. The panel is
// sandboxed and sends security-scoped bookmarks with the paths it saw; each bookmark must
// designate its path before anything is read. Documents of a folder are found without following
// links and all land flat in "docs"; one request copies at most maximumImportBytes. Nothing is
// rolled back: a failed copy leaves the documents before it in place. Synchronous.
class BrokerDocumentImport {
public:
    using Reply = QuorvelFCPImportDocumentsReply;
    using ItemResult = Reply::ItemResult;

    // What one request may copy in all: 1 GiB.
    static constexpr qint64 maximumImportBytes = 1024LL * 1024 * 1024;

    struct ResolvedSource {
        std::optional<QString> url;
        QString displayName;
        QString note;
    };

    static Reply importDocuments(const FCPImportDocumentsRequest &request, qint64 maximumBytes = maximumImportBytes);

    static ResolvedSource resolveBookmarkedSource(const QByteArray &bookmark, const QString &path);
    // True for equal standardised paths, or equal paths once links are resolved in both.
    static bool isSameFile(const QString &a, const QString &b);
    // The path below the workspace, or the last component for a path outside it.
    static QString workspaceRelativePath(const QString &path, const QString &workspacePath);
    // "csv, docx, md, pdf, pptx, txt".
    static QString supportedExtensionsText();

private:
    struct Budget {
        qint64 remainingBytes = 0;
    };
    static QList<ItemResult> importSelectedSource(const QByteArray &bookmark, const QString &path,
                                                  const QString &workspacePath, Budget &budget);
    static QList<ItemResult> importDocumentFile(const QString &file, const QString &workspacePath, Budget &budget);
};

} // namespace quorvel
