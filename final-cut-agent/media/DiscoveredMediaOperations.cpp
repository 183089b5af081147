/*
 * Builds media records from raw input, keys each one by its link-resolved location and merges two
 * records that share a key. makeDiscoveredMedia fills canonicalURI, discoveryKey turns it into the
 * key, and DiscoveredMediaMap uses that key to decide between appending a record and calling
 * mergedEntry. Building a record looks at the disk to follow links, while merging works on the two
 * records alone. The other functions classify a path by extension, find an event name in a path,
 * turn a source text into a local path and put records in order.
 */
#include "final-cut-agent/media/MediaDiscovery.h"

#include "final-cut-agent/media/MediaText.h"
#include "platform/foundation/Collation.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/XmlDocument.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

namespace quorvel::QuorvelFCPMediaDiscoveryService {

namespace {

// Blank text counts as absent, so a caller's value_or default also applies to input such as "  ".
std::optional<QString> trimmedOrAbsent(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = Text::trimmingWhitespaceAndNewlines(*text);
    return trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
}

// Symbolic links followed, then cleaned up again; a path where nothing exists stays as it is.
QString resolvedPath(const QString &standardizedPath)
{
    struct stat status {};
    // lstat examines the link itself, so a link whose target is gone still passes here and goes on
    // to be resolved.
    if (::lstat(QFile::encodeName(standardizedPath).constData(), &status) != 0)
        return standardizedPath;
    return Paths::standardized(Paths::resolved(standardizedPath));
}

// The index must be 0 to 3 and is not checked. The order of the sets matches the names in
// mediaKind, so a new set also needs a name there and a higher loop bound.
const QSet<QString> &extensionsOf(int kind)
{
    // Built once, on first use; static initialisation is thread-safe.
    static const QSet<QString> sets[] = {
        {"mp4", "mov", "m4v", "avi", "mkv", "webm", "mts", "m2ts", "mxf", "prores"},
        {"wav", "mp3", "m4a", "aac", "aiff", "aif", "flac", "caf", "ogg"},
        {"png", "jpg", "jpeg", "heic", "heif", "tif", "tiff", "gif", "webp", "bmp", "exr", "psd"},
        {"srt", "vtt", "itt"},
    };
    return sets[kind];
}

// Tests presence, not content: an existing value that holds an empty text still wins over the
// incoming one.
template <typename T>
std::optional<T> firstPresent(const std::optional<T> &existing, const std::optional<T> &incoming)
{
    return existing ? existing : incoming;
}

} // namespace

QuorvelFCPDiscoveredMedia makeDiscoveredMedia(const DiscoveredMediaInput &input)
{
    QuorvelFCPDiscoveredMedia media;
    // Both forms are kept: sourcePath as the input named it, canonicalURI with links followed. Two
    // links to one file therefore differ in sourcePath but share a key.
    const QString source = Paths::standardized(input.sourcePath);
    const QString resolvedSource = resolvedPath(source);
    media.canonicalURI = Paths::fileURLText(resolvedSource);
    media.resolvedPath = resolvedSource;
    media.sourcePath = source;
    media.sourceURI = Paths::fileURLText(source);

    // A blank preprocessing path falls back to the source path, so the preprocessing fields are
    // filled for every record.
    const QString preprocessing = Paths::standardized(trimmedOrAbsent(input.preprocessingSourcePath).value_or(input.sourcePath));
    const QString resolvedPreprocessing = resolvedPath(preprocessing);
    media.preprocessingSourcePath = preprocessing;
    media.preprocessingSourceURI = Paths::fileURLText(preprocessing);
    media.preprocessingResolvedPath = resolvedPreprocessing;
    media.preprocessingRepresentationKind
        = trimmedOrAbsent(input.preprocessingRepresentationKind).value_or(QStringLiteral("source-media"));

    media.displayName = input.displayName;
    media.fcpAssetId = input.fcpAssetId;
    media.fcpAssetUID = input.fcpAssetUID;
    media.fcpAssetName = input.fcpAssetName;
    media.inTimeline = input.inTimeline;
    media.inScope = input.inScope;
    media.eventName = input.eventName;
    QStringList eventNames = input.eventNames;
    // The single event name joins the list as well, and the clean-up below drops it again if the
    // list already had it.
    if (input.eventName)
        eventNames << *input.eventName;
    media.eventNames = MediaText::uniqueTrimmedCaseInsensitive(eventNames);
    media.timelineClipNames = MediaText::uniqueTrimmedCaseInsensitive(input.timelineClipNames);
    // For a plain file without links or a separate preprocessing file, these four paths are equal
    // and collapse into one alias.
    media.sourceAliases = MediaText::uniqueTrimmedCaseInsensitive(
        input.sourceAliases + QStringList{source, resolvedSource, preprocessing, resolvedPreprocessing});
    // The kind comes from the path as named, not from the link's target.
    media.kind = mediaKind(source);
    return media;
}

QString discoveryKey(const QuorvelFCPDiscoveredMedia &media)
{
    return QStringLiteral("canonical-uri:") + media.canonicalURI;
}

// The incoming file wins only when it is a proxy and the existing one is not. Between two proxies
// the first one stays.
bool prefersIncomingPreprocessing(const QuorvelFCPDiscoveredMedia &existing, const QuorvelFCPDiscoveredMedia &incoming)
{
    static const QString proxy = QStringLiteral("proxy-media");
    if (Text::trimmingWhitespaceAndNewlines(existing.preprocessingRepresentationKind) == proxy)
        return false;
    return Text::trimmingWhitespaceAndNewlines(incoming.preprocessingRepresentationKind) == proxy;
}

// The order of arguments matters: existing values win, and incoming ones fill gaps. Fields not
// assigned here, such as sourcePath, canonicalURI and kind, stay those of the existing record.
// That both records share a key is up to the caller.
QuorvelFCPDiscoveredMedia mergedEntry(const QuorvelFCPDiscoveredMedia &existing, const QuorvelFCPDiscoveredMedia &incoming)
{
    QuorvelFCPDiscoveredMedia merged = existing;
    merged.displayName = firstPresent(existing.displayName, incoming.displayName);
    merged.eventName = firstPresent(existing.eventName, incoming.eventName);
    merged.fcpAssetId = firstPresent(existing.fcpAssetId, incoming.fcpAssetId);
    merged.fcpAssetUID = firstPresent(existing.fcpAssetUID, incoming.fcpAssetUID);
    merged.fcpAssetName = firstPresent(existing.fcpAssetName, incoming.fcpAssetName);
    merged.eventNames = MediaText::uniqueTrimmedCaseInsensitive(existing.eventNames + incoming.eventNames);
    merged.timelineClipNames = MediaText::uniqueTrimmedCaseInsensitive(existing.timelineClipNames + incoming.timelineClipNames);
    merged.sourceAliases = MediaText::uniqueTrimmedCaseInsensitive(existing.sourceAliases + incoming.sourceAliases);
    // These four fields describe one file and must move together, or the path and the kind would
    // disagree.
    if (prefersIncomingPreprocessing(existing, incoming)) {
        merged.preprocessingSourcePath = incoming.preprocessingSourcePath;
        merged.preprocessingSourceURI = incoming.preprocessingSourceURI;
        merged.preprocessingResolvedPath = incoming.preprocessingResolvedPath;
        merged.preprocessingRepresentationKind = incoming.preprocessingRepresentationKind;
    }
    // Merging can turn these flags on but not off.
    merged.inTimeline = existing.inTimeline || incoming.inTimeline;
    merged.inScope = existing.inScope || incoming.inScope;
    return merged;
}

QString mediaKind(const QString &path)
{
    static const char *const kinds[] = {"video", "audio", "image", "subtitle"};
    const QString name = QFileInfo(path).fileName();
    // Only the text after the last dot counts: "a.b.MOV" gives "mov". A name ending in a dot gives
    // an empty extension, which is in no set and ends as "other".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QStringLiteral("other");
    const QString extension = name.mid(dot + 1).toLower();
    for (int kind = 0; kind < 4; ++kind)
        if (extensionsOf(kind).contains(extension))
            return QString::fromLatin1(kinds[kind]);
    return QStringLiteral("other");
}

// Tries the folder right after the library bundle, then a ".fcpevent" folder, then the fallback.
// "/M/Trip.fcpbundle/Day 1/a.mov" gives "Day 1".
std::optional<QString> eventNameForMediaPath(const QString &path, const std::optional<QString> &fallback)
{
    QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (path.startsWith(QLatin1Char('/')))
        components.prepend(QStringLiteral("/"));
    const auto bundle = std::find_if(components.begin(), components.end(), [](const QString &component) {
        const QString lower = component.toLower();
        return lower.endsWith(QLatin1String(".fcpbundle")) || lower.endsWith(QLatin1String(".fcplibrary"));
    });
    if (bundle != components.end() && std::next(bundle) != components.end()) {
        const QString event = Text::trimmingWhitespaceAndNewlines(*std::next(bundle));
        if (!event.isEmpty())
            return event;
    }
    // The 9 characters cut off are the length of ".fcpevent".
    for (const QString &component : components)
        if (component.endsWith(QLatin1String(".fcpevent")))
            return component.chopped(9);
    return trimmedOrAbsent(fallback);
}

std::optional<QString> trimmedXMLAttribute(const char *name, xmlNodePtr element)
{
    return trimmedOrAbsent(Xml::attribute(element, name));
}

namespace {

// The text with its percent escapes decoded, or absent when one is not "%" and two hexadecimal
// digits or the bytes they make are not UTF-8: "100% Take 2.mov" names a file, not a damaged one.
std::optional<QString> strictlyPercentDecoded(const QString &text)
{
    // Decoding works on bytes because one character may span several escapes: "%C3%A9" is two
    // bytes that only together form a letter.
    const QByteArray bytes = text.toUtf8();
    QByteArray decoded;
    decoded.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '%') {
            decoded += bytes[i];
            continue;
        }
        // The digits are checked first because fromHex skips invalid characters instead of
        // failing. In "abc%4" the percent sign is at 3 and the size is 5, so 3 + 2 >= 5 refuses
        // it.
        if (i + 2 >= bytes.size() || !std::isxdigit(static_cast<unsigned char>(bytes[i + 1]))
            || !std::isxdigit(static_cast<unsigned char>(bytes[i + 2])))
            return std::nullopt;
        decoded += char(QByteArray::fromHex(bytes.mid(i + 1, 2)).front());
        i += 2;
    }
    return Text::strictUtf8(decoded);
}

} // namespace

std::optional<QString> localPathFromMediaSource(const QString &source)
{
    const QString text = Text::trimmingWhitespaceAndNewlines(source);
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (url.isValid() && url.scheme() == QLatin1String("file"))
        return url.path(QUrl::FullyDecoded);
    if (text.startsWith(QLatin1Char('/')))
        return text;
    if (text.startsWith(QLatin1String("file://"))) {
        QString rest = text.mid(7);
        if (!rest.startsWith(QLatin1Char('/')))
            rest.prepend(QLatin1Char('/'));
        const std::optional<QString> decoded = strictlyPercentDecoded(rest);
        return decoded ? *decoded : rest;
    }
    // Relative paths and other URL schemes have no local path.
    return std::nullopt;
}

void sortBySourcePath(QList<QuorvelFCPDiscoveredMedia> &media)
{
    const QCollator collator = Collation::caseInsensitiveCollator();
    // The stable sort keeps records whose paths compare equal in the order they came in.
    std::stable_sort(media.begin(), media.end(), [&](const QuorvelFCPDiscoveredMedia &a, const QuorvelFCPDiscoveredMedia &b) {
        return collator.compare(a.sourcePath, b.sourcePath) < 0;
    });
}

} // namespace quorvel::QuorvelFCPMediaDiscoveryService
