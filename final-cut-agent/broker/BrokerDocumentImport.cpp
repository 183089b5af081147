/*
 * Imports the files and folders picked in the panel and reports a result per document. A request
 * is first checked as a whole; then each bookmark is resolved and compared with its path, a folder
 * is expanded into its supported documents, and each document is copied by itself. A bad request
 * gives a reply without items, while a bad selection or document adds a refused item and lets the
 * rest go on. The broker service's own method only forwards here.
 */
#include "final-cut-agent/broker/BrokerDocumentImport.h"

#include "final-cut-agent/broker/FCPFilesBrokerError.h"
#include "final-cut-agent/broker/QuorvelFinalCutAgentBrokerService.h"
#include "platform/desktop/SecurityScopedBookmark.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/process/FileExtensionClassifier.h"
#include "shared/protocol/FCPContextRequests.h"
#include "shared/workspace/WorkspaceDocumentFileKind.h"
#include "shared/workspace/WorkspaceDocumentImportService.h"

#include <QFileInfo>

namespace quorvel {

namespace {

using ImportReply = QuorvelFCPImportDocumentsReply;
using ItemResult = ImportReply::ItemResult;
using Outcome = ItemResult::Outcome;
using ImportService = WorkspaceDocumentImportService;

QString importLastComponent(const QString &path)
{
    return Paths::standardized(path).section(QLatin1Char('/'), -1);
}

// A refused item has a message and no workspace path; an imported one has a path and no message.
ItemResult refused(const QString &name, Outcome outcome, const QString &message)
{
    return {name, outcome, std::nullopt, message};
}

// For "/x/Clip.MOV" the message names ".mov", and for a name without an extension it says
// "(none)".
QString unsupportedExtensionMessage(const QString &path)
{
    const QString extension = FileExtensionClassifier::pathExtension(importLastComponent(path)).toLower();
    return QStringLiteral("Unsupported document extension ")
           + (extension.isEmpty() ? QStringLiteral("(none)") : QLatin1Char('.') + extension)
           + QStringLiteral(". Supported extensions: ") + BrokerDocumentImport::supportedExtensionsText() + QLatin1Char('.');
}

// For faults of the request as a whole: zero imported and no items, since no source was looked at.
ImportReply requestFailure(const QString &statusText)
{
    return {false, statusText, 0, {}};
}

} // namespace

QByteArray encodeImportDocumentsReply(const QuorvelFCPImportDocumentsReply &reply)
{
    return coding::encodeJson(reply, coding::JsonStyle::wire);
}

QString BrokerDocumentImport::supportedExtensionsText()
{
    return ImportService::supportedFileExtensions().join(QStringLiteral(", "));
}

ImportReply BrokerDocumentImport::importDocuments(const FCPImportDocumentsRequest &request)
{
    QString workspacePath;
    try {
        // Validation throws for an unusable workspace, and its text becomes the reply's status.
        workspacePath = QuorvelFinalCutAgentBrokerService::validatedWorkspaceURL(request.workspacePath);
    } catch (const std::exception &error) {
        return requestFailure(brokerErrorDescription(error));
    }
    const qsizetype bookmarks = request.sourceBookmarks.size();
    const qsizetype paths = request.sourcePaths.size();
    // Bookmarks and paths are paired by position. With 2 bookmarks and 3 paths the pairing cannot
    // be known, so the whole request is refused before any source is read.
    if (bookmarks > 0 && bookmarks != paths)
        return requestFailure(QStringLiteral("Import request had %1 bookmarks but %2 paths.")
                                  .arg(QString::number(bookmarks), QString::number(paths)));
    QList<ItemResult> results;
    // One selection can add several results, because a folder gives one or more for its documents.
    for (qsizetype i = 0; i < bookmarks; ++i)
        results += importSelectedSource(request.sourceBookmarks.at(i), request.sourcePaths.at(i), workspacePath);
    return ImportReply::summary(std::move(results));
}

// An empty url means the source is refused and the note says why; otherwise the note tells how it
// was resolved. The path from the request is worked out first, so that a bookmark that fails to
// resolve can still be reported under a file name.
BrokerDocumentImport::ResolvedSource BrokerDocumentImport::resolveBookmarkedSource(const QByteArray &bookmark, const QString &path)
{
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(path);
    std::optional<QString> expected;
    QString displayName = QStringLiteral("Selected file");
    if (!trimmed.isEmpty()) {
        expected = Paths::standardized(trimmed);
        displayName = importLastComponent(*expected);
    }
    SecurityScopedBookmark::Resolution resolution;
    try {
        resolution = SecurityScopedBookmark::resolve(bookmark);
    } catch (const SecurityScopedBookmark::Error &error) {
        return {std::nullopt, displayName, error.description()};
    }
    const QString resolved = Paths::standardized(resolution.path);
    // From here on the name comes from the bookmark's file and no longer from the path in the
    // request.
    displayName = importLastComponent(resolved);
    // Without a path there is nothing to hold the bookmark against, so it is refused even though
    // it resolved.
    if (!expected)
        return {std::nullopt, displayName, QStringLiteral("Import request was missing the selected source path.")};
    if (!isSameFile(resolved, *expected))
        return {std::nullopt, displayName, QStringLiteral("Selected source path did not match the security-scoped bookmark.")};
    // A stale bookmark is still accepted, because its path has just matched the requested one;
    // only the note differs.
    return {resolved, displayName,
            resolution.isStale ? QStringLiteral("bookmark stale; using decoded bookmark URL") : QStringLiteral("bookmark")};
}

bool BrokerDocumentImport::isSameFile(const QString &a, const QString &b)
{
    // The second comparison accepts two spellings of one file, such as a path through a linked
    // folder and the real path behind it.
    return Paths::standardized(a) == Paths::standardized(b) || Paths::resolved(a) == Paths::resolved(b);
}

QString BrokerDocumentImport::workspaceRelativePath(const QString &path, const QString &workspacePath)
{
    const QString file = Paths::standardized(path);
    // The closing slash keeps neighbours apart: with the workspace "/w/a", "/w/a/docs/n.md" gives
    // "docs/n.md", while "/w/ab/n.md" is outside and gives "n.md".
    const QString prefix = Paths::standardized(workspacePath) + QLatin1Char('/');
    return file.startsWith(prefix) ? file.mid(prefix.size()) : importLastComponent(file);
}

QList<ItemResult> BrokerDocumentImport::importSelectedSource(const QByteArray &bookmark, const QString &path,
                                                             const QString &workspacePath)
{
    const ResolvedSource source = resolveBookmarkedSource(bookmark, path);
    if (!source.url)
        return {refused(source.displayName, Outcome::bookmarkInvalid, source.note)};
    // Linux grants no scoped access: the agent reads what its user may read.
    const QString url = *source.url;
    const QFileInfo info(url);
    // A bookmark can resolve to a path whose file has since been deleted.
    if (!info.exists())
        return {refused(importLastComponent(url), Outcome::copyFailed, QStringLiteral("Selected file no longer exists."))};
    QStringList documents;
    if (info.isDir()) {
        documents = ImportService::supportedFiles(url);
        // Sorting fixes the order of the copies and of the results in the reply.
        ImportService::sortByPath(documents);
        if (documents.isEmpty())
            return {refused(importLastComponent(url), Outcome::unsupportedExtension,
                            QStringLiteral("No supported documents were found in this folder. Supported extensions: ")
                                + supportedExtensionsText() + QLatin1Char('.'))};
    } else if (!workspaceDocumentFileKind(url)) {
        // A single file is judged before any copy is tried, so an unsupported one never reaches
        // the import service.
        return {refused(importLastComponent(url), Outcome::unsupportedExtension, unsupportedExtensionMessage(url))};
    } else {
        documents = {url};
    }
    QList<ItemResult> results;
    for (const QString &document : documents)
        results += importDocumentFile(document, workspacePath);
    return results;
}

// The service is given one file at a time, so that an error touches only that file's result and
// the caller's loop goes on.
QList<ItemResult> BrokerDocumentImport::importDocumentFile(const QString &file, const QString &workspacePath)
{
    const QString name = importLastComponent(file);
    try {
        const QStringList copies = ImportService::importDocuments({file}, workspacePath);
        QList<ItemResult> results;
        for (const QString &copy : copies)
            results.append({name, Outcome::imported, workspaceRelativePath(copy, workspacePath), std::nullopt});
        return results;
    } catch (const ImportService::ImportError &error) {
        // This case gets the same outcome and message as an unsupported single file; the service's
        // other errors count as failed copies.
        if (error.errorCase() == ImportService::ImportError::Case::noSupportedDocuments)
            return {refused(name, Outcome::unsupportedExtension, unsupportedExtensionMessage(file))};
        return {refused(name, Outcome::copyFailed, error.description())};
    } catch (const FileSystemError &error) {
        return {refused(name, Outcome::copyFailed, error.description())};
    }
}

QuorvelFCPImportDocumentsReply QuorvelFinalCutAgentBrokerService::importDocuments(const FCPImportDocumentsRequest &request)
{
    return BrokerDocumentImport::importDocuments(request);
}

} // namespace quorvel
