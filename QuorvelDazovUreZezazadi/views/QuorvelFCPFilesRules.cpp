/*
 * Decides what the files pane shows and imports, without touching widgets or the disk. A drop runs
 * through collectDrop, which reads each item with fileURLFromLoadedItem, removes duplicates with
 * uniqueFileURLs and words the losses with dropNote. That note can later be passed to
 * importResultText or importFailureText, which put it in front of the import's own text. The
 * reload step changes only the pane state handed to it.
 */
#include "QuorvelDazovUreZezazadi/views/QuorvelFCPFilesRules.h"

#include "platform/foundation/StringEnum.h"
#include "platform/foundation/TextUtilities.h"

#include <QDir>
#include <QStringDecoder>

namespace quorvel {

namespace {

using Outcome = QuorvelFCPImportDocumentsReply::ItemResult::Outcome;

QString trimmed(const QString &text) { return Text::trimmingWhitespaceAndNewlines(text); }

// Cleans the path as text only: "/a/./b" and "/a//b" both become "/a/b", but a symbolic link and
// its target remain two different paths.
QString standardizedPath(const QUrl &url) { return QDir::cleanPath(url.toLocalFile()); }

} // namespace

WorkspaceFilesEmptyStateCopy panelEmptyStateCopy()
{
    return {QStringLiteral("Open a Final Cut project to browse files"), QStringLiteral("No supported files in docs/ or scripts/")};
}

QString emptyStateTitle(const WorkspaceFilesEmptyState &state) { return emptyStateTitle(state, panelEmptyStateCopy()); }

std::optional<QString> presentPath(const std::optional<QString> &path)
{
    if (!path)
        return std::nullopt;
    const QString value = trimmed(*path);
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

bool applyFilesReloadStep(FCPFilesPaneState &state, const std::optional<QString> &modelWorkspacePath,
                          const QList<WorkspaceDocumentItem> &modelRoots, bool clearError, bool refresh)
{
    if (clearError)
        state.actionError.reset();
    const std::optional<QString> path = presentPath(modelWorkspacePath);
    // The new path is compared after trimming, so a difference in surrounding white space doesn't
    // count as a change and the expanded folders survive it.
    const bool changed = path != state.workspacePath;
    state.workspacePath = path;
    if (changed)
        state.expandedDirectoryIDs.clear();
    if (!path) {
        state.isLoading = false;
        return false;
    }
    // A new listing opens fully expanded.
    if (state.expandedDirectoryIDs.isEmpty())
        state.expandedDirectoryIDs = documentDirectoryIDs(modelRoots);
    if (refresh) {
        // Loading is flagged only when there are no roots yet; a refresh over an existing tree
        // leaves that tree in view.
        state.isLoading = modelRoots.isEmpty();
        return true;
    }
    state.isLoading = false;
    return false;
}

QString importResultText(const QuorvelFCPImportDocumentsReply &reply, const std::optional<QString> &note)
{
    const QString prefix = note && !note->isEmpty() ? *note + QLatin1Char(' ') : QString();
    int unsupported = 0;
    int bookmarkInvalid = 0;
    int failed = 0;
    QStringList details;
    for (const auto &result : reply.results) {
        unsupported += result.outcome == Outcome::unsupportedExtension ? 1 : 0;
        bookmarkInvalid += result.outcome == Outcome::bookmarkInvalid ? 1 : 0;
        // A file that already exists at the destination is counted among the failed ones, not
        // under a heading of its own.
        failed += result.outcome == Outcome::copyFailed || result.outcome == Outcome::alreadyExists ? 1 : 0;
        if (result.outcome == Outcome::imported)
            continue;
        const bool hasMessage = result.message && !result.message->isEmpty();
        details.append(hasMessage ? result.sourceDisplayName + QStringLiteral(": ") + *result.message
                                  : result.sourceDisplayName);
    }
    QStringList parts;
    if (unsupported > 0)
        parts.append(QString::number(unsupported) + QStringLiteral(" unsupported"));
    if (bookmarkInvalid > 0)
        parts.append(QString::number(bookmarkInvalid) + QStringLiteral(" bookmark invalid"));
    if (failed > 0)
        parts.append(QString::number(failed) + QStringLiteral(" failed"));
    // Without a counted problem the status text stands alone, and any details gathered above are
    // left out.
    if (parts.isEmpty())
        return prefix + reply.statusText;
    // At most three details are spelled out. With one unsupported and four failed files the status
    // is followed by "1 unsupported, 4 failed. ", three details and " 2 more failed."
    QString text = prefix + reply.statusText + QLatin1Char(' ') + parts.join(QStringLiteral(", ")) + QStringLiteral(". ") +
                   details.mid(0, 3).join(QLatin1Char(' '));
    if (details.size() > 3)
        text += QLatin1Char(' ') + QString::number(details.size() - 3) + QStringLiteral(" more failed.");
    return text;
}

QString importFailureText(const QString &description, const std::optional<QString> &note)
{
    if (note && !note->isEmpty())
        return *note + QStringLiteral(" Import failed: ") + description;
    return description;
}

std::optional<QString> dropNote(int skippedCount, const QStringList &messages)
{
    const int count = skippedCount + int(messages.size());
    if (count < 1)
        return std::nullopt;
    QString note = QString::number(count) + QStringLiteral(" dropped ") +
                   (count == 1 ? QStringLiteral("item") : QStringLiteral("items")) + QStringLiteral(" could not be read.");
    // Only the first message is quoted, however many items the count covers.
    if (!messages.isEmpty() && !messages.first().isEmpty())
        note += QLatin1Char(' ') + messages.first();
    return note;
}

std::optional<QUrl> fileURLFromLoadedItem(const QVariant &item)
{
    if (!item.isValid())
        return std::nullopt;
    if (item.typeId() == QMetaType::QUrl) {
        const QUrl url = item.toUrl();
        return url.isLocalFile() ? std::optional<QUrl>(url) : std::nullopt;
    }
    QString text;
    if (item.typeId() == QMetaType::QByteArray) {
        const QByteArray data = item.toByteArray();
        // Bytes are tried as an encoded URL first. A plain path such as "/tmp/a" has no file
        // scheme, so it falls through and is decoded as UTF-8 text; bytes that aren't valid UTF-8
        // give nothing.
        const QUrl url = QUrl::fromEncoded(data, QUrl::StrictMode);
        if (url.isValid() && url.isLocalFile())
            return url;
        auto decoder = QStringDecoder(QStringDecoder::Utf8);
        text = decoder.decode(data);
        if (decoder.hasError())
            return std::nullopt;
    } else if (item.typeId() == QMetaType::QString) {
        text = item.toString();
    } else {
        return std::nullopt;
    }
    text = trimmed(text);
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (url.isValid() && url.isLocalFile())
        return url;
    // Reached by absolute paths, since they carry no scheme. "/tmp/a b" is taken literally, with
    // its space, and a percent sign is not decoded either.
    if (text.startsWith(QLatin1Char('/')))
        return QUrl::fromLocalFile(text);
    return std::nullopt;
}

QList<QUrl> uniqueFileURLs(const QList<std::optional<QUrl>> &filled)
{
    QList<QUrl> urls;
    QSet<QString> seen;
    for (const std::optional<QUrl> &slot : filled) {
        if (!slot)
            continue;
        const QString path = standardizedPath(*slot);
        if (seen.contains(path))
            continue;
        seen.insert(path);
        // The URL is rebuilt from the cleaned path, so the import gets the same form that was
        // compared. The first occurrence fixes the position.
        urls.append(QUrl::fromLocalFile(path));
    }
    return urls;
}

QString selectionLimitText(int limit)
{
    return QStringLiteral("Select ") + QString::number(limit) + QStringLiteral(" files or fewer at a time.");
}

QString dropLimitText(int limit)
{
    return QStringLiteral("Drop ") + QString::number(limit) + QStringLiteral(" files or fewer at a time.");
}

FCPDropOutcome collectDrop(const QList<FCPDroppedItem> &items, int limit)
{
    if (items.isEmpty())
        return {};
    // The limit applies to the raw item count, before duplicates or unreadable items are removed:
    // at a limit of 50, a drop of 51 is refused whole.
    if (items.size() > limit)
        return {{}, std::nullopt, dropLimitText(limit)};
    int candidates = 0;
    QStringList messages;
    QList<std::optional<QUrl>> filled;
    for (const FCPDroppedItem &item : items) {
        // Each item gets an empty slot first, so filled.last() below is this item's own; slots
        // left empty are skipped by uniqueFileURLs.
        filled.append(std::nullopt);
        if (!item.offersFileURL)
            continue;
        ++candidates;
        if (item.loadError) {
            messages.append(*item.loadError);
        } else if (const auto url = fileURLFromLoadedItem(item.loaded)) {
            filled.last() = *url;
        } else {
            messages.append(notAFileURLText);
        }
    }
    if (candidates == 0)
        return {{}, std::nullopt, dropFromFinderText};
    const QList<QUrl> urls = uniqueFileURLs(filled);
    if (urls.isEmpty())
        return {{}, std::nullopt, messages.isEmpty() ? dropFromFinderText : messages.first()};
    // Items that offered no file URL are counted as skipped, and failed candidates through their
    // messages. Four items, one without a URL and one with a load error, give 4 - 3 = 1 skipped
    // plus 1 message: "2 dropped items could not be read." Duplicates aren't reported.
    return {urls, dropNote(int(items.size()) - candidates, messages), std::nullopt};
}

} // namespace quorvel
