#pragma once

#include "platform/foundation/QuorvelError.h"
#include "shared/workspace/WorkspaceDocumentFileKind.h"
#include "shared/workspace/WorkspaceDocumentItem.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

namespace quorvel {

// The reference documents of a workspace, kept in its three curated folders "docs", "scripts"
// and "user" so that a coding agent working there can read them.
//
// Import copies documents the user picked (files, or folders searched recursively) flat into
// "docs" under names that never clash. Listing builds the tree of supported documents under the
// curated folders and refuses anything whose real location lies outside the workspace: the one
// exception is "user", normally a link to a folder shared by projects, whose target may lie
// outside as long as it and the workspace are disjoint.
//
// Stateless and synchronous: every call runs on the caller's thread, so callers that must not
// block run it from a background job. Paths are absolute local paths.
class WorkspaceDocumentImportService {
public:
    WorkspaceDocumentImportService() = delete;

    // The import's own failures; file-system failures are thrown as FileSystemError.
    class ImportError : public QuorvelError {
    public:
        enum class Case {
            noSupportedDocuments,
            // Raised by callers that have no workspace folder to pass in.
            missingWorkspace,
            // The workspace's "docs" resolves to a place outside the workspace.
            documentsFolderOutsideWorkspace,
        };

        explicit ImportError(Case errorCase);
        static ImportError noSupportedDocuments() { return ImportError(Case::noSupportedDocuments); }
        static ImportError missingWorkspace() { return ImportError(Case::missingWorkspace); }

        Case errorCase() const { return m_case; }
        // One line of English for users.
        QString description() const;
        const char *what() const noexcept override { return m_what.constData(); }

    private:
        Case m_case;
        QByteArray m_what;
    };

    // ---- Constants -------------------------------------------------------------------------
    // "docs", "scripts", "user", in this order.
    static const QStringList &documentRootNames();
    // "docs": the import's destination inside the workspace.
    static QString documentsFolderName();
    // The raw values of every kind, ascending: csv, docx, md, pdf, pptx, txt.
    static const QStringList &supportedFileExtensions();
    // The MIME type names a file picker offers, one per kind in case order, each derived from the
    // kind's extension; a kind the MIME database does not know is left out.
    static QStringList supportedContentTypes();
    static QString logCategory() { return QStringLiteral("WorkspaceDocuments"); }

    // ---- Import ----------------------------------------------------------------------------
    // Copies the supported documents among `sources` (files, and every supported regular file
    // beneath a selected folder) into the workspace's "docs", creating it when missing, and
    // returns the destinations in copy order (sources sorted by path). Throws ImportError when
    // nothing supported was selected (an empty selection creates nothing) and FileSystemError
    // when "docs" cannot be made or read or a copy fails; copies made before a failure remain.
    // An empty workspace path is missingWorkspace.
    static QStringList importDocuments(const QStringList &sources, const QString &workspacePath);

    // ---- Listing ---------------------------------------------------------------------------
    // One folder item per curated folder that exists as a folder (a link to one counts) and holds
    // at least one document, sorted, each with its subtree. Throws FileSystemError when a folder
    // cannot be listed or an entry's attributes cannot be read, and ImportError missingWorkspace
    // for an empty workspace path.
    static QList<WorkspaceDocumentItem> documentRoots(const QString &workspacePath, const QStringList &rootNames);
    // The same listing under the name the background agent's view reader uses.
    static QList<WorkspaceDocumentItem> documentTree(const QString &workspacePath, const QStringList &rootNames)
    {
        return documentRoots(workspacePath, rootNames);
    }

    // ---- Containment -----------------------------------------------------------------------
    // The real location of `path` (links resolved, standardised) when it lies inside the
    // workspace, or, for the curated name "user" only, inside the real target of the workspace's
    // "user" folder when that target and the workspace are disjoint. Otherwise nothing.
    static std::optional<QString> resolvedDocumentURL(const QString &path, const QString &workspaceRoot,
                                                      const QString &rootName);
    // Whether `path` lies at or below `root`, both with their links resolved: "/a/bc" is not
    // inside "/a/b".
    static bool isURLInside(const QString &path, const QString &root);

    // ---- Steps (public for the callers that need one of them alone) ------------------------
    // "docs" inside the workspace, created with intermediate folders. Throws FileSystemError, or
    // ImportError when it resolves outside the workspace.
    static QString documentsFolder(const QString &workspacePath);
    // The supported documents among the selection, sorted by path; missing items are skipped.
    static QStringList classify(const QStringList &sources);
    // Every supported regular file beneath `folder`, hidden items and links skipped; nothing when
    // the folder cannot be read.
    static QStringList supportedFiles(const QString &folder);
    // Ascending by path, localised and case-insensitive.
    static void sortByPath(QStringList &paths);
    // The lower-cased names of the non-hidden entries already in `folder`. Throws FileSystemError.
    static QSet<QString> existingNames(const QString &folder);
    // The source's name, or "<base>_<n><.ext>" with the smallest free n when that name is taken
    // in `takenNames` (lower-cased); the chosen name is added there. Returns the path in `folder`.
    static QString destinationURL(const QString &source, const QString &folder, QSet<QString> &takenNames);
    // Folders before files, then display name and relative path, localised and case-insensitive.
    static void sortItems(QList<WorkspaceDocumentItem> &items);
};

} // namespace quorvel
