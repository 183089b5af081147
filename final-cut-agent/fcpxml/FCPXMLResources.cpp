/*
 * Reads a document's formats, assets, effects and sequence canvas into plain values that the other
 * rules can look up by id. Assets draw on the format table, because whether one is a still image
 * can depend on its format. Time attributes pass through one parser that gives seconds, or nothing
 * when the text is unreadable, and callers then choose their own fallback.
 */
#include "final-cut-agent/fcpxml/FCPXMLProfileService.h"

#include "final-cut-agent/fcpxml/FCPXMLTimeText.h"
#include "platform/foundation/NumberParsing.h"
#include "platform/foundation/TextUtilities.h"

#include <cmath>

namespace quorvel {

namespace {

// Entries are lower case and without the dot, so callers must lower the text first. The set is
// built once, on first use.
const QSet<QString> &stillImageExtensions()
{
    static const QSet<QString> extensions = {
        QStringLiteral("apng"), QStringLiteral("avif"), QStringLiteral("bmp"), QStringLiteral("gif"),
        QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("jpeg"), QStringLiteral("jpg"),
        QStringLiteral("png"),  QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("webp"),
    };
    return extensions;
}

// A path's extension: what follows the last "." of its last component.
QString pathExtension(const QString &path)
{
    // Trailing slashes go first, so "a/b.png/" still gives "png". With no slash left, lastIndexOf
    // gives -1 and mid starts at 0, the whole text.
    QString component = path;
    while (component.endsWith(QLatin1Char('/')))
        component.chop(1);
    component = component.mid(component.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = component.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    return component.mid(dot + 1);
}

} // namespace

// The first format with a given id wins; later ones with that id are ignored.
FCPXMLProfileService::FormatTable FCPXMLProfileService::formatElementsByID(FCPXMLElement root)
{
    FormatTable formats;
    for (const FCPXMLElement &element : allElements(root)) {
        if (!element.isNamed("format"))
            continue;
        const std::optional<QString> id = element.trimmedAttribute("id");
        if (id && !formats.contains(*id))
            formats.insert(*id, element);
    }
    return formats;
}

// Assets without an id are skipped, since nothing could look them up. When an id repeats, the
// later asset replaces the earlier one.
FCPXMLProfileService::AssetTable FCPXMLProfileService::assetResources(FCPXMLElement root)
{
    const FormatTable formats = formatElementsByID(root);
    AssetTable assets;
    for (const FCPXMLElement &asset : allElements(root)) {
        if (!asset.isNamed("asset"))
            continue;
        const std::optional<QString> id = asset.attribute("id");
        if (!id || id->isEmpty())
            continue;
        Resource resource;
        resource.id = *id;
        // Documents of version 1.8 and older name the file on the asset itself.
        if (const FCPXMLElement mediaRep = firstElement("media-rep", asset))
            resource.src = mediaRep.attribute("src");
        else
            resource.src = asset.attribute("src");
        // Only the exact text "1" counts as yes; an absent attribute or any other value is no.
        resource.hasVideo = asset.attribute("hasVideo") == QStringLiteral("1");
        resource.hasAudio = asset.attribute("hasAudio") == QStringLiteral("1");
        resource.formatID = asset.trimmedAttribute("format");
        // Stays a null element when the asset names no format or an unknown one, and the still
        // check then goes without its format hint.
        FCPXMLElement format;
        if (resource.formatID && !formats.isEmpty())
            format = formats.value(*resource.formatID);
        resource.name = asset.attribute("name").value_or(*id);
        resource.formatHasFrameDuration = format && format.trimmedAttribute("frameDuration").has_value();
        // The duration is passed as written, because a missing one and a zero one take different
        // paths in isStillAsset.
        resource.isStill = isStillAsset(resource.name, resource.src, asset.attribute("duration"), resource.hasVideo,
                                        resource.hasAudio, format);
        assets.insert(*id, std::move(resource));
    }
    return assets;
}

FCPXMLProfileService::EffectTable FCPXMLProfileService::effectResources(FCPXMLElement root)
{
    EffectTable effects;
    for (const FCPXMLElement &effect : allElements(root)) {
        if (!effect.isNamed("effect"))
            continue;
        const std::optional<QString> id = effect.trimmedAttribute("id");
        if (!id)
            continue;
        effects.insert(*id, EffectResource{*id, effect.attribute("name"), effect.attribute("uid")});
    }
    return effects;
}

// An asset with video and no audio is a still if its name, source or format hints at one, if it
// has no duration, or if its duration is zero. "photo.png" with a duration of "5s" is a still by
// its extension; "clip.mov" in a format with a frame duration is one at "0s" but not at "10s".
bool FCPXMLProfileService::isStillAsset(const QString &name, const std::optional<QString> &src,
                                        const std::optional<QString> &duration, bool hasVideo, bool hasAudio,
                                        FCPXMLElement format)
{
    if (!hasVideo || hasAudio)
        return false;
    bool hint = hasStillImageExtension(name) || (src && hasStillImageExtension(*src));
    // The format is consulted only when the extension says nothing. Its name is lowered before the
    // search, so the match ignores case.
    if (!hint && format) {
        const std::optional<QString> formatName = format.trimmedAttribute("name");
        hint = (formatName && formatName->toLower().contains(QStringLiteral("rateundefined")))
               || !format.trimmedAttribute("frameDuration");
    }
    if (!duration || hint)
        return true;
    // A duration that cannot be read does not make the asset a still.
    const std::optional<double> seconds = fcpxmlTimeSeconds(duration);
    return seconds && *seconds == 0;
}

// Accepts URLs as well as names: "Photo.PNG?size=2#top" is lowered and cut to "photo.png", whose
// extension is in the set. The cuts come before the extension is taken, or it would be
// "png?size=2#top".
bool FCPXMLProfileService::hasStillImageExtension(const QString &nameOrPath)
{
    QString text = Text::trimmingWhitespaceAndNewlines(nameOrPath).toLower();
    if (const qsizetype query = text.indexOf(QLatin1Char('?')); query >= 0)
        text.truncate(query);
    if (const qsizetype fragment = text.indexOf(QLatin1Char('#')); fragment >= 0)
        text.truncate(fragment);
    return stillImageExtensions().contains(pathExtension(text));
}

// Reads "5s" and "5" as 5, and "1001/30000s" as about 0.0334. The result is a double, so fractions
// lose their exact form.
std::optional<double> FCPXMLProfileService::fcpxmlTimeSeconds(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QString body = Text::trimmingWhitespaceAndNewlines(*text);
    if (body.isEmpty())
        return std::nullopt;
    if (body.endsWith(QLatin1Char('s')))
        body.chop(1);
    const qsizetype slash = body.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return parseCLocaleDouble(body);
    // One cut only: 1//2s is a numerator and the unreadable "/2".
    const std::vector<QStringView> pieces = FCPXMLTimeText::splitOnceOmittingEmpty(body, QLatin1Char('/'));
    // Empty pieces are dropped by the split, so "/2" and "1/" leave one piece and are rejected.
    if (pieces.size() != 2)
        return std::nullopt;
    const std::optional<double> numerator = parseCLocaleDouble(pieces[0]);
    const std::optional<double> denominator = parseCLocaleDouble(pieces[1]);
    if (!numerator || !denominator || *denominator == 0)
        return std::nullopt;
    return *numerator / *denominator;
}

// Uses the first sequence and the format it names. Without either, the default canvas is returned
// whole.
FCPXMLProfileService::SequenceCanvas FCPXMLProfileService::sequenceCanvas(FCPXMLElement root)
{
    const SequenceCanvas defaults;
    const FCPXMLElement sequence = firstElement("sequence", root);
    const std::optional<QString> formatID = sequence ? sequence.attribute("format") : std::nullopt;
    if (!formatID)
        return defaults;
    FCPXMLElement format;
    for (const FCPXMLElement &element : allElements(root)) {
        if (element.isNamed("format") && element.attribute("id") == *formatID) {
            format = element;
            break;
        }
    }
    if (!format)
        return defaults;
    // Each field falls back alone: an unreadable width takes the default width while a readable
    // height is kept.
    SequenceCanvas canvas;
    canvas.width = parseDecimalInt64(format.attribute("width").value_or(QString())).value_or(defaults.width);
    canvas.height = parseDecimalInt64(format.attribute("height").value_or(QString())).value_or(defaults.height);
    canvas.frameRate = framesPerSecond(format.attribute("frameDuration")).value_or(defaults.frameRate);
    return canvas;
}

// Turns a frame length into whole frames per second: 1001/30000s gives 29.97, rounded to 30. A
// frame of 3s gives 0.33, which rounds to 0 and is raised to 1, so a returned rate is at least 1.
std::optional<qint64> FCPXMLProfileService::framesPerSecond(const std::optional<QString> &frameDuration)
{
    const std::optional<double> seconds = fcpxmlTimeSeconds(frameDuration);
    // Written as a negated comparison so that NaN is rejected along with zero and negative
    // lengths.
    if (!seconds || !(*seconds > 0))
        return std::nullopt;
    const double rate = std::round(1.0 / *seconds); // std::round rounds halves away from zero
    // 2^63 is the first double past the signed 64-bit range.
    if (!std::isfinite(rate) || rate >= 9223372036854775808.0 || rate < -9223372036854775808.0)
        return std::nullopt;
    const qint64 whole = qint64(rate);
    return whole < 2 ? 1 : whole;
}

} // namespace quorvel
