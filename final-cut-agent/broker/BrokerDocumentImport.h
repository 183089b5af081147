#pragma once

#include "platform/foundation/Coding.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

struct FCPImportDocumentsRequest;

// The answer to a document import: one result per document copied or item refused.
struct QuorvelFCPImportDocumentsReply {
    struct ItemResult {
        enum class Outcome { imported, unsupportedExtension, alreadyExists, copyFailed, bookmarkInvalid };

        QString sourceDisplayName;
        Outcome outcome = Outcome::imported;
        std::optional<QString> relativePath;
        std::optional<QString> message;

        template <class C> void code(C &c)
        {
            c.required("sourceDisplayName", sourceDisplayName);
            c.required("outcome", outcome);
            c.optional("relativePath", relativePath);
            c.optional("message", message);
        }
        bool operator==(const ItemResult &) const = default;
    };

    bool success = false;
    QString statusText;
    qint64 importedCount = 0;
    QList<ItemResult> results;

    template <class C> void code(C &c)
    {
        c.required("success", success);
        c.required("statusText", statusText);
        c.required("importedCount", importedCount);
        c.required("results", results);
    }
    bool operator==(const QuorvelFCPImportDocumentsReply &) const = default;

    // The reply for all item results: how many were imported out of how many.
    static QuorvelFCPImportDocumentsReply summary(QList<ItemResult> results);
};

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

template <> struct quorvel::coding::StringEnum<quorvel::QuorvelFCPImportDocumentsReply::ItemResult::Outcome> {
    using Outcome = quorvel::QuorvelFCPImportDocumentsReply::ItemResult::Outcome;
    static constexpr const char *typeName = "Outcome";
    static constexpr std::pair<Outcome, const char *> cases[] = {
        {Outcome::imported, "imported"},
        {Outcome::unsupportedExtension, "unsupportedExtension"},
        {Outcome::alreadyExists, "alreadyExists"},
        {Outcome::copyFailed, "copyFailed"},
        {Outcome::bookmarkInvalid, "bookmarkInvalid"},
    };
};
