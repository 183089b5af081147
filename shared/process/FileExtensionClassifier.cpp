/*
 * Turns file names and paths into lower-case extensions, matches those against fixed tables to
 * find an asset kind or MIME type, and builds file names for stored copies. Extension arguments
 * pass through normalizedExtension, while paths go through lastPathComponent and pathExtension, so
 * both routes reach the tables in lower case and without a leading point. The tables are
 * function-local statics, built on first call and only read afterwards. destinationFileName chains
 * the naming steps: sanitizing, adding the source's extension, then uniqueFileName against the
 * names the caller passes in. Nothing here looks at the disk.
 */
#include "shared/process/FileExtensionClassifier.h"

#include "platform/foundation/TextUtilities.h"

#include <QCryptographicHash>

namespace quorvel::FileExtensionClassifier {

namespace {

// The set entries are lower case without points, so "..MP4." has to become "mp4" to match. Inner
// points stay: ".tar.gz" gives "tar.gz", which no set holds. Text made of points alone ends with
// begin equal to end and gives an empty result.
QString normalizedExtension(const QString &extension)
{
    QString text = extension.toLower();
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char('.'))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char('.'))
        --end;
    return text.mid(begin, end - begin);
}

// The last component of a path; a trailing "/" is ignored, and a path of slashes only is "/".
QString lastPathComponent(const QString &path)
{
    qsizetype end = path.size();
    while (end > 0 && path.at(end - 1) == QLatin1Char('/'))
        --end;
    if (end == 0)
        return path.isEmpty() ? QString() : QStringLiteral("/");
    // For "/a/b.mp4/" end is 8 after the trim, the slash before it is at 2, and mid(3, 5) gives
    // "b.mp4". Without any slash lastIndexOf returns -1, so the copy starts at 0.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'), end - 1);
    return path.mid(slash + 1, end - slash - 1);
}

QString locationExtension(const QString &location)
{
    return pathExtension(lastPathComponent(location)).toLower();
}

QSet<QString> setOf(std::initializer_list<const char *> members)
{
    QSet<QString> set;
    for (const char *member : members)
        set.insert(QString::fromLatin1(member));
    return set;
}

// Wider than what assetKind calls a sticker: "png" and "mp4" are members here, so isSupported
// accepts them for stickers, while assetKind reports them as image and video.
const QSet<QString> &stickerExtensions()
{
    static const QSet<QString> set =
        animatedStickerExtensions() | videoStickerExtensions() | stickerImageExtensions();
    return set;
}

} // namespace

const QSet<QString> &videoExtensions()
{
    static const QSet<QString> set = setOf({"mp4", "mov"});
    return set;
}

const QSet<QString> &audioExtensions()
{
    static const QSet<QString> set = setOf({"mp3", "wav", "m4a", "aac", "ogg", "flac", "wma", "opus"});
    return set;
}

const QSet<QString> &imageExtensions()
{
    static const QSet<QString> set =
        setOf({"png", "jpg", "jpeg", "bmp", "tiff", "tif", "webp", "svg", "heic", "heif"});
    return set;
}

const QSet<QString> &animatedStickerExtensions()
{
    static const QSet<QString> set = setOf({"gif", "webp"});
    return set;
}

const QSet<QString> &videoStickerExtensions()
{
    static const QSet<QString> set = setOf({"mov", "mp4"});
    return set;
}

const QSet<QString> &stickerImageExtensions()
{
    static const QSet<QString> set =
        setOf({"gif", "png", "jpg", "jpeg", "bmp", "tiff", "tif", "webp", "heic", "heif"});
    return set;
}

namespace MimeTypes {

// Narrower than the extension sets: "flac" and "svg" have an asset kind but no entry here, so the
// MIME lookups return nothing for them.
const QHash<QString, QString> &byExtension()
{
    static const QHash<QString, QString> table = {
        {QStringLiteral(".png"), QStringLiteral("image/png")},
        {QStringLiteral(".jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral(".jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral(".gif"), QStringLiteral("image/gif")},
        {QStringLiteral(".webp"), QStringLiteral("image/webp")},
        {QStringLiteral(".mp4"), QStringLiteral("video/mp4")},
        {QStringLiteral(".mov"), QStringLiteral("video/quicktime")},
        {QStringLiteral(".wav"), QStringLiteral("audio/wav")},
        {QStringLiteral(".mp3"), QStringLiteral("audio/mpeg")},
        {QStringLiteral(".m4a"), QStringLiteral("audio/mp4")},
        {QStringLiteral(".aac"), QStringLiteral("audio/aac")},
    };
    return table;
}

// The members keep the table's leading point, so normalised text such as "png" is not found in
// this set.
const QSet<QString> &allExtensions()
{
    static const QSet<QString> set(byExtension().keyBegin(), byExtension().keyEnd());
    return set;
}

// ".jpeg" and ".jpg" share one type, so the 11 table entries give 10 members.
const QSet<QString> &allTypes()
{
    static const QSet<QString> set(byExtension().cbegin(), byExtension().cend());
    return set;
}

} // namespace MimeTypes

// The first matching set wins, so the order of the tests decides for an extension that is in
// several sets. "clip.mp4" is a video although "mp4" is also a video-sticker extension. An unknown
// or absent extension gives no kind, and text, subtitle and caption are never returned.
std::optional<AssetModelType> assetKind(const QString &location)
{
    const QString extension = locationExtension(location);
    // Animated stickers first: ".gif" and ".webp" files are stickers, not images.
    if (animatedStickerExtensions().contains(extension))
        return AssetModelType::sticker;
    if (videoExtensions().contains(extension))
        return AssetModelType::video;
    if (audioExtensions().contains(extension))
        return AssetModelType::audio;
    if (imageExtensions().contains(extension))
        return AssetModelType::image;
    return std::nullopt;
}

// Both callers hand in lower-case text without its point. The point is put back because the table
// is keyed with it: "png" is looked up as ".png".
static std::optional<QString> mimeTypeForKey(const QString &extension)
{
    const QString key = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
    const auto found = MimeTypes::byExtension().constFind(key);
    if (found == MimeTypes::byExtension().cend())
        return std::nullopt;
    return *found;
}

std::optional<QString> mimeType(const QString &location)
{
    return mimeTypeForKey(locationExtension(location));
}

std::optional<QString> mimeTypeForExtension(const QString &extension)
{
    return mimeTypeForKey(normalizedExtension(extension));
}

QSet<QString> extensions(AssetModelType kind)
{
    switch (kind) {
    case AssetModelType::video: return videoExtensions();
    case AssetModelType::audio: return audioExtensions();
    case AssetModelType::image: return imageExtensions();
    case AssetModelType::sticker: return stickerExtensions();
    case AssetModelType::text:
    case AssetModelType::subtitle:
    case AssetModelType::caption: return {};
    }
    // Reached only by a value that no case above names; it then supports no extension.
    return {};
}

bool isSupported(const QString &extension, AssetModelType kind)
{
    return extensions(kind).contains(normalizedExtension(extension));
}

// "gif" comes in only through the animated-sticker set. The other two sticker sets are left out
// because they would add nothing: their members are all in these four.
const QSet<QString> &allSupportedExtensions()
{
    static const QSet<QString> set =
        videoExtensions() | audioExtensions() | imageExtensions() | animatedStickerExtensions();
    return set;
}

bool isVideoExtension(const QString &extension)
{
    return videoExtensions().contains(normalizedExtension(extension));
}

bool isAudioExtension(const QString &extension)
{
    return audioExtensions().contains(normalizedExtension(extension));
}

bool isImageExtension(const QString &extension)
{
    return imageExtensions().contains(normalizedExtension(extension));
}

bool isAnimatedStickerExtension(const QString &extension)
{
    return animatedStickerExtensions().contains(normalizedExtension(extension));
}

bool isVideoStickerExtension(const QString &extension)
{
    return videoStickerExtensions().contains(normalizedExtension(extension));
}

bool isStickerImageExtension(const QString &extension)
{
    return stickerImageExtensions().contains(normalizedExtension(extension));
}

QString pathExtension(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == fileName.size() - 1)
        return {};
    return fileName.mid(dot + 1);
}

// The extra 1 is the point itself: "archive.tar.gz" becomes "archive.tar". Names in which
// pathExtension finds nothing, such as ".profile" and "notes.", come back whole, so a name with
// text never turns empty.
QString deletingPathExtension(const QString &fileName)
{
    const QString extension = pathExtension(fileName);
    if (extension.isEmpty())
        return fileName;
    return fileName.left(fileName.size() - extension.size() - 1);
}

QString sanitizedFileName(const QString &name)
{
    // Directories go first, so "../../a/b.txt" is already "b.txt" when characters are replaced. A
    // path of slashes only arrives as "/" and becomes "_".
    QString text = lastPathComponent(name);
    for (QChar unsafe : {u':', u'/', u'\\', u'|', u'?'})
        text.replace(unsafe, QLatin1Char('_'));
    // This has to run before the leading points are counted. A control character in front of
    // ".profile" would otherwise shield the point from the count, and the point would stay.
    text.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
    qsizetype leadingPoints = 0;
    while (leadingPoints < text.size() && text.at(leadingPoints) == QLatin1Char('.'))
        ++leadingPoints;
    text.remove(0, leadingPoints);
    // A name made of points only, such as "..", is empty by now.
    return text.isEmpty() ? QStringLiteral("unnamed") : text;
}

QString fittedFileName(const QString &name, qsizetype maxBytes)
{
    if (name.toUtf8().size() <= maxBytes)
        return name;
    const QString extension = pathExtension(name);
    // An extension of more than 16 UTF-8 bytes is not kept apart. The whole name is then the stem,
    // and the cut may fall inside that extension.
    const QString suffix = !extension.isEmpty() && extension.toUtf8().size() <= 16 ? u'.' + extension : QString();
    const QString stem = suffix.isEmpty() ? name : name.left(name.size() - suffix.size());
    const QString tail = u'~' + QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5).toHex().left(6));
    // With 255 bytes allowed, a ".png" suffix takes 4 and the tail 7, which leaves 244 for the
    // stem. The limit has to leave room for suffix and tail, since both are added whatever the
    // budget is.
    const qsizetype budget = maxBytes - suffix.toUtf8().size() - tail.toUtf8().size();
    QString kept;
    qsizetype used = 0;
    for (qsizetype at = 0; at < stem.size();) {
        // One code point: a surrogate pair is never split.
        const qsizetype length = stem.at(at).isHighSurrogate() && at + 1 < stem.size() ? 2 : 1;
        const qsizetype bytes = stem.mid(at, length).toUtf8().size();
        // Stopping at the first code point that does not fit, rather than trying later shorter
        // ones, keeps the result a true prefix of the stem.
        if (used + bytes > budget)
            break;
        kept += stem.mid(at, length);
        used += bytes;
        at += length;
    }
    return kept + tail + suffix;
}

QString uniqueFileName(const QString &name, const QSet<QString> &existingNames, bool caseSensitive)
{
    // Lower-casing the existing names once leaves a single lookup per candidate. Without case
    // sensitivity "Clip.MP4" collides with "clip.mp4", yet the returned name keeps its own letter
    // case.
    QSet<QString> lowered;
    if (!caseSensitive) {
        for (const QString &existing : existingNames)
            lowered.insert(existing.toLower());
    }
    const auto isTaken = [&](const QString &candidate) {
        return caseSensitive ? existingNames.contains(candidate) : lowered.contains(candidate.toLower());
    };
    if (!isTaken(name))
        return name;

    const QString extension = pathExtension(name);
    const QString suffix = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
    QString base = deletingPathExtension(name);
    if (base.isEmpty())
        base = QStringLiteral("asset");

    // A name that already ends in "_<1-9>" continues that count instead of growing "_1" tails:
    // one character after the last "_", a decimal digit of any script (a surrogate pair beyond
    // the Basic Multilingual Plane too) worth 1 to 9.
    qint64 counter = 1;
    // When "photo_3.png" is taken the search starts at "photo_4.png", and "photo_9.png" goes on to
    // "photo_10.png". A taken "photo_10.png" has two characters after the underscore, so it
    // continues as "photo_10_1.png".
    const qsizetype underscore = base.lastIndexOf(QLatin1Char('_'));
    if (underscore >= 0) {
        const QStringView tail = QStringView(base).mid(underscore + 1);
        const bool pair = tail.size() == 2 && tail.at(0).isHighSurrogate() && tail.at(1).isLowSurrogate();
        if (tail.size() == 1 || pair) {
            const char32_t digit = pair ? QChar::surrogateToUcs4(tail.at(0), tail.at(1)) : tail.at(0).unicode();
            const int value = QChar::category(digit) == QChar::Number_DecimalDigit ? QChar::digitValue(digit) : -1;
            if (value >= 1 && value <= 9) {
                counter = value + 1;
                base.truncate(underscore);
                // "_3.png" loses its whole base here, so its first candidate is "asset_4.png".
                if (base.isEmpty())
                    base = QStringLiteral("asset");
            }
        }
    }

    // The loop ends because existingNames is finite and each round tries a new number.
    for (;; ++counter) {
        const QString candidate = base + QLatin1Char('_') + QString::number(counter) + suffix;
        if (!isTaken(candidate))
            return candidate;
    }
}

// The extension is added before the uniqueness test because that test compares whole names. A
// preferred "Intro" with the source "/in/a.MP4" gives "Intro.MP4", or "Intro_1.MP4" when that is
// taken. An absent or blank preferred name starts from "asset".
QString destinationFileName(const std::optional<QString> &preferredName, const QString &sourceLocation,
                            const QSet<QString> &existingNames, bool caseSensitive)
{
    QString name = Text::trimmingWhitespaceAndNewlines(preferredName.value_or(QString()));
    if (name.isEmpty())
        name = QStringLiteral("asset");
    name = sanitizedFileName(name);
    if (name.isEmpty())
        name = QStringLiteral("asset");
    const QString sourceExtension = pathExtension(lastPathComponent(sourceLocation));
    if (pathExtension(name).isEmpty() && !sourceExtension.isEmpty())
        name += QLatin1Char('.') + sourceExtension;
    return uniqueFileName(name, existingNames, caseSensitive);
}

} // namespace quorvel::FileExtensionClassifier
