/*
 * Builds the list of things a user can mention in a workspace: Final Cut media from the manifest,
 * files under "assets", and text documents under "docs" and "scripts". workspaceMentionItems()
 * checks the workspace and then lets mentionInventoryItems() join the three groups in that order.
 * A folder that is no workspace fails the request, while an unreadable manifest only leaves its
 * group empty.
 */
#include "final-cut-agent/broker/QuorvelFinalCutAgentBrokerService.h"

#include "final-cut-agent/broker/WorkspaceFolderListing.h"
#include "final-cut-agent/media/MediaManifestFile.h"
#include "final-cut-agent/workspace/QuorvelFinalCutWorkspaceService.h"
#include "platform/foundation/Collation.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"

#include <QSet>

#include <algorithm>

namespace quorvel {

namespace {

using MentionItem = QuorvelFinalCutMentionInventoryReply::Item;

// A ready manifest record as the picker shows it.
struct BrokerManifestMentionEntry {
    // The manifest's event asset path, which is also the key the entries are sorted by.
    QString relativePath;
    QString displayName;
    std::optional<QString> assetKind;
    std::optional<QString> reference;
};

// The entries are lower case and without a dot, so a caller must lower-case an extension before
// looking it up. The set is built once, on first use.
const QSet<QString> &videoExtensions()
{
    static const QSet<QString> set{
        QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v"),  QStringLiteral("avi"), QStringLiteral("mkv"),
        QStringLiteral("webm"), QStringLiteral("mts"), QStringLiteral("m2ts"), QStringLiteral("mxf"),
    };
    return set;
}

const QSet<QString> &audioExtensions()
{
    static const QSet<QString> set{
        QStringLiteral("mp3"), QStringLiteral("m4a"),  QStringLiteral("wav"), QStringLiteral("aiff"), QStringLiteral("aif"),
        QStringLiteral("aac"), QStringLiteral("flac"), QStringLiteral("caf"), QStringLiteral("ogg"),
    };
    return set;
}

const QSet<QString> &imageExtensions()
{
    static const QSet<QString> set{
        QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("heic"), QStringLiteral("heif"),
        QStringLiteral("webp"), QStringLiteral("gif"), QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("bmp"),
    };
    return set;
}

// Limits what is listed from "docs" and "scripts". It also holds pdf and rtf, so an item of the
// text file kind is not necessarily plain text.
const QSet<QString> &workspaceTextFileExtensions()
{
    static const QSet<QString> set{
        QStringLiteral("txt"),  QStringLiteral("md"),  QStringLiteral("markdown"), QStringLiteral("pdf"),
        QStringLiteral("rtf"),  QStringLiteral("json"), QStringLiteral("csv"),     QStringLiteral("tsv"),
        QStringLiteral("yaml"), QStringLiteral("yml"), QStringLiteral("js"),       QStringLiteral("ts"),
        QStringLiteral("py"),   QStringLiteral("swift"), QStringLiteral("sh"),     QStringLiteral("zsh"),
    };
    return set;
}

// No value means an unknown kind, not an error: a file such as "notes.xyz" is still listed, only
// without a kind.
std::optional<QString> assetKindOfExtension(const QString &extension)
{
    if (videoExtensions().contains(extension))
        return QStringLiteral("video");
    if (audioExtensions().contains(extension))
        return QStringLiteral("audio");
    if (imageExtensions().contains(extension))
        return QStringLiteral("image");
    return std::nullopt;
}

// Drops closing slashes first, so "a/b//" gives "b" and not an empty name. A name without a slash
// comes back whole, as lastIndexOf() gives -1 and the cut then starts at 0. The path "/" gives an
// empty name.
QString lastPathComponent(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

// The manifest is rewritten by indexing at any time and may be damaged or absent; either way
// the workspace simply has no Final Cut media to mention yet.
QList<BrokerManifestMentionEntry> manifestMentionEntries(const QString &workspacePath)
{
    QuorvelFCPMediaManifestState state;
    try {
        state = MediaManifestFile::read(workspacePath);
    } catch (const std::exception &) {
        return {};
    }
    QList<BrokerManifestMentionEntry> entries;
    for (const QuorvelFCPMediaManifestRecord &record : state.records) {
        // The same condition that assetThumbnail() sets, so that the media offered here also
        // passes its scope check.
        if (!record.isReady() || !(record.inScope || record.inTimeline))
            continue;
        // A blank display name would leave an empty row in the picker, so the name of the source
        // file stands in for it.
        QString displayName = Text::trimmingWhitespaceAndNewlines(record.displayName);
        if (displayName.isEmpty())
            displayName = lastPathComponent(record.sourcePath);
        entries.append({record.eventAssetPath, displayName, record.kind, record.reference});
    }
    return entries;
}

// Sorts by the key in the user's collation without regard to case. Values that compare equal, such
// as "Clip" and "clip", keep the order they came in, so the list does not shuffle between requests
// with the same input.
template <class T, class Key>
void stableSortLocalizedCaseInsensitive(QList<T> &values, Key key)
{
    std::stable_sort(values.begin(), values.end(), [&](const T &a, const T &b) {
        return Collation::localizedCaseInsensitiveCompare(key(a), key(b)) < 0;
    });
}

// Sorted by path and not by display name, so assets whose paths share a beginning stay together.
QList<MentionItem> eventAssetItems(const QString &workspacePath)
{
    QList<BrokerManifestMentionEntry> entries = manifestMentionEntries(workspacePath);
    stableSortLocalizedCaseInsensitive(entries, [](const BrokerManifestMentionEntry &e) { return e.relativePath; });
    QList<MentionItem> items;
    for (const BrokerManifestMentionEntry &entry : entries)
        items.append({MentionItem::Kind::fcpEventAsset, entry.relativePath, entry.displayName, entry.assetKind,
                      entry.reference});
    return items;
}

// Takes every regular file the listing gives for "assets", whatever its extension, and keeps the
// listing's order.
QList<MentionItem> workspaceAssetItems(const QString &workspacePath)
{
    QList<MentionItem> items;
    for (const QString &relativePath : WorkspaceFolderListing::regularFiles(workspacePath, QStringLiteral("assets"))) {
        const QString displayName = lastPathComponent(relativePath);
        // Lower-casing lets "Clip.MOV" match "mov" and be shown as a video.
        items.append({MentionItem::Kind::assetPath, relativePath, displayName,
                      assetKindOfExtension(WorkspaceFolderListing::lowerCasedExtension(displayName)), std::nullopt});
    }
    return items;
}

QList<MentionItem> workspaceTextFileItems(const QString &workspacePath)
{
    QList<MentionItem> items;
    // The path serves as the display name too, which keeps "docs/a.md" and "scripts/a.md" apart.
    for (const QString &folder : {QStringLiteral("docs"), QStringLiteral("scripts")}) {
        for (const QString &relativePath :
             WorkspaceFolderListing::regularFiles(workspacePath, folder, workspaceTextFileExtensions()))
            items.append({MentionItem::Kind::workspaceTextFile, relativePath, relativePath, std::nullopt, std::nullopt});
    }
    // Sorted once after both folders are read, so the order covers the joined list.
    stableSortLocalizedCaseInsensitive(items, [](const MentionItem &item) { return item.displayName; });
    return items;
}

// Only a count of 1 drops the plural: 1 gives "item.", while 0 and 2 give "items.".
QString loadedStatusText(qsizetype count)
{
    return QStringLiteral("Loaded ") + QString::number(count) + QStringLiteral(" Final Cut workspace mention item")
           + (count == 1 ? QString() : QStringLiteral("s")) + QLatin1Char('.');
}

QuorvelFinalCutMentionInventoryReply failedInventory(const QString &statusText)
{
    return {false, statusText, {}};
}

} // namespace

// Does no check of the workspace itself, so a caller that needs one must make it first, as
// workspaceMentionItems() does. The groups are sorted separately and never mixed.
QList<QuorvelFinalCutMentionInventoryReply::Item>
QuorvelFinalCutAgentBrokerService::mentionInventoryItems(const QString &workspacePath)
{
    QList<MentionItem> items = eventAssetItems(workspacePath);
    items.append(workspaceAssetItems(workspacePath));
    items.append(workspaceTextFileItems(workspacePath));
    return items;
}

QuorvelFinalCutMentionInventoryReply QuorvelFinalCutAgentBrokerService::workspaceMentionItems(const QString &workspacePath)
{
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(workspacePath);
    if (trimmed.isEmpty())
        return failedInventory(QStringLiteral("workspacePath is required."));
    const QString workspace = Paths::standardized(trimmed);
    try {
        // Called only for its exceptions. Without it, a folder that is no workspace could be
        // answered with a successful, empty list, since an unreadable manifest is passed over in
        // silence later.
        QuorvelFinalCutWorkspaceService::loadMetadata(workspace);
    } catch (const WorkspaceError &error) {
        return failedInventory(error.description());
    } catch (const FileSystemError &error) {
        return failedInventory(error.description());
    } catch (const std::exception &error) {
        // The typed errors above supply their own description; for other exceptions only what() is
        // at hand.
        return failedInventory(QString::fromUtf8(error.what()));
    }
    const QList<MentionItem> items = mentionInventoryItems(workspace);
    // An empty workspace is still a success, with the text "Loaded 0 Final Cut workspace mention
    // items."
    return {true, loadedStatusText(items.size()), items};
}

} // namespace quorvel
