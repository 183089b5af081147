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
// links and all land flat in "docs". Each copy streams, and a source that is no regular file (a
// named pipe, a device) is refused rather than read without end. Nothing is rolled back: a failed
// copy leaves the documents before it in place. Synchronous.
class BrokerDocumentImport {
public:
    using Reply = QuorvelFCPImportDocumentsReply;
    using ItemResult = Reply::ItemResult;

    struct ResolvedSource {
        std::optional<QString> url;
        QString displayName;
        QString note;
    };

    static Reply importDocuments(const FCPImportDocumentsRequest &request);

    static ResolvedSource resolveBookmarkedSource(const QByteArray &bookmark, const QString &path);
    // True for equal standardised paths, or equal paths once links are resolved in both.
    static bool isSameFile(const QString &a, const QString &b);
    // The path below the workspace, or the last component for a path outside it.
    static QString workspaceRelativePath(const QString &path, const QString &workspacePath);
    // "csv, docx, md, pdf, pptx, txt".
    static QString supportedExtensionsText();

private:
    static QList<ItemResult> importSelectedSource(const QByteArray &bookmark, const QString &path,
                                                  const QString &workspacePath);
    static QList<ItemResult> importDocumentFile(const QString &file, const QString &workspacePath);
};

} // namespace quorvel
