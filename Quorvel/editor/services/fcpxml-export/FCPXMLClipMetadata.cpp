/*
 * Builds the descriptive strings attached to exported clips: metadata pairs, notes, display names
 * and roles. The functions keep no state and work only from the segment, track and asset they are
 * given. Roles are put together from a fixed main part and a track name, which roleSafeName or
 * captionRoleName first clears of the characters that separate the parts of a role. An empty
 * optional from a role function means that it assigns no role to that kind of segment.
 */
#include "Quorvel/editor/services/fcpxml-export/FCPXMLClipMetadata.h"

#include "Quorvel/editor/services/fcpxml-export/FCPXMLExportOptions.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLPlanConversions.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/SegmentModel.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace quorvel::FCPXMLSemanticPlanning {

namespace {

using Pair = FCPXMLSemanticPlan::MetadataPair;

// JSON cannot carry a non-finite number; such a step falls back to the plain rendering.
bool jsonSafe(const QVariant &value)
{
    // Descends through nested maps and lists, since one non-finite number at any depth is enough
    // to rule out JSON. Iterating a QVariantMap yields its values, so the keys are not passed in.
    // Types without a case of their own are accepted as they are.
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return std::isfinite(value.toDouble());
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        return std::all_of(map.cbegin(), map.cend(), jsonSafe);
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        return std::all_of(list.cbegin(), list.cend(), jsonSafe);
    }
    default:
        return true;
    }
}

// Compact JSON with sorted keys (a JSON object keeps its keys sorted); numbers in JSON's own
// locale-free form.
QString stepText(const QVariantMap &step)
{
    if (jsonSafe(step))
        return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(step)).toJson(QJsonDocument::Compact));
    QString text;
    // This form is not JSON, so a reader of the pair cannot count on parsing it. The temporary
    // QDebug is destroyed at the end of the statement, before `text` is returned.
    QDebug(&text).nospace().noquote() << step;
    return text;
}

} // namespace

// `asset` may be null, as it is for captions; the asset pairs are then left out and every key in
// the step is written as an id.
QList<Pair> segmentMetadata(const SegmentModel &segment, const TrackRowModel &track, const AssetModel *asset)
{
    QList<Pair> pairs{
        {QStringLiteral("com.quorvel.segment-id"), fcpxmlUUIDText(segment.id)},
        {QStringLiteral("com.quorvel.segment-type"), toRaw(segment.type)},
        {QStringLiteral("com.quorvel.track-name"), track.trackName},
        {QStringLiteral("com.quorvel.track-z-index"), formatNumber(track.zIndex)},
    };
    if (track.volume)
        pairs.append({QStringLiteral("com.quorvel.track-volume"), formatNumber(*track.volume)});
    if (asset) {
        pairs.append({QStringLiteral("com.quorvel.asset-key"), fcpxmlUUIDText(asset->assetKey)});
        if (asset->assetVarName)
            pairs.append({QStringLiteral("com.quorvel.asset-var-name"), *asset->assetVarName});
    }
    // Tells the step how to write an asset key: the given asset becomes its workspace-relative
    // path, any other key its UUID text, and a missing key stays missing.
    const auto resolve = [asset](const std::optional<QUuid> &key) -> std::optional<QString> {
        if (!key)
            return std::nullopt;
        if (asset && asset->assetKey == *key)
            return asset->workspaceRelativePath();
        return fcpxmlUUIDText(*key);
    };
    pairs.append({QStringLiteral("com.quorvel.yaml-step"), stepText(segment.yamlStepDictionary(segment.type, false, resolve))});
    return pairs;
}

QString segmentNote(const SegmentModel &segment, const TrackRowModel &track)
{
    return QStringLiteral("Quorvel segment_id=") + fcpxmlUUIDText(segment.id) + QStringLiteral(" type=") + toRaw(segment.type)
           + QStringLiteral(" track=") + track.trackName + QStringLiteral(" z_index=") + formatNumber(track.zIndex);
}

QString displayName(const QString &candidate, const QString &fallback)
{
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(candidate);
    if (trimmed.isEmpty())
        return fallback;
    // Up to 48 graphemes pass unchanged; 49 or more become 45 plus three dots, again 48. Counting
    // graphemes instead of UTF-16 units avoids cutting an emoji or an accented letter in half.
    if (Text::graphemeCount(trimmed) < 49)
        return trimmed;
    return Text::graphemePrefix(trimmed, 45) + QStringLiteral("...");
}

QString roleSafeName(const QString &trackName)
{
    QString safe;
    // Goes by code point, so a character stored as a surrogate pair becomes one underscore, not
    // two. Runs are not merged: "Vox.1 (main)" becomes "Vox_1__main_" and, once trimmed,
    // "Vox_1__main".
    for (const char32_t scalar : trackName.toUcs4()) {
        if (scalar == U'_' || scalar == U'-' || Text::isAlphanumeric(scalar))
            safe += QString::fromUcs4(&scalar, 1);
        else
            safe += QLatin1Char('_');
    }
    const auto trimmable = [](QChar c) { return c == QLatin1Char('_') || c == QLatin1Char('-'); };
    qsizetype begin = 0;
    qsizetype end = safe.size();
    while (begin < end && trimmable(safe.at(begin)))
        ++begin;
    while (end > begin && trimmable(safe.at(end - 1)))
        --end;
    safe = safe.mid(begin, end - begin);
    // A name made only of replaced or trimmed characters, such as "...", ends up empty and falls
    // back to "main", so a role never ends in a bare dot.
    return safe.isEmpty() ? QStringLiteral("main") : safe;
}

std::optional<QString> videoRole(const SegmentModel &segment, const TrackRowModel &track)
{
    if (segment.type != AssetModelType::video)
        return std::nullopt;
    return QStringLiteral("video.") + roleSafeName(track.trackName);
}

std::optional<QString> finalCutAudioRole(const QString &trackName)
{
    static const QStringList mainRoles{QStringLiteral("dialogue"), QStringLiteral("music"), QStringLiteral("effects")};
    // Only the first dot separates main role and subrole, and the match is case-sensitive.
    // "music.a.b" gives "music.a_b", "music." gives "music.main", and "Music" gives none.
    const qsizetype dot = trackName.indexOf(u'.');
    const QString main = dot < 0 ? trackName : trackName.left(dot);
    if (!mainRoles.contains(main))
        return std::nullopt;
    if (dot < 0)
        return main;
    return main + u'.' + roleSafeName(trackName.mid(dot + 1));
}

std::optional<QString> audioRole(const SegmentModel &segment, const TrackRowModel &track)
{
    // A video clip's own sound under a role of Final Cut's, kept from the clip's import, goes
    // back as it was written; without one Final Cut files it under dialogue, its default.
    if (segment.type == AssetModelType::video) {
        // finalCutAudioRole serves only as a test here. Its cleaned-up result is dropped, so
        // "music.Bed 1" goes back with its space.
        if (segment.audioRole && finalCutAudioRole(*segment.audioRole))
            return *segment.audioRole;
        return std::nullopt;
    }
    if (segment.type != AssetModelType::audio)
        return std::nullopt;
    if (const auto role = finalCutAudioRole(track.trackName))
        return role;
    // A track name that is not one of the known roles becomes a dialogue subrole: "Narration"
    // gives "dialogue.Narration".
    return QStringLiteral("dialogue.") + roleSafeName(track.trackName);
}

std::optional<QString> role(const SegmentModel &segment, const TrackRowModel &track)
{
    switch (segment.type) {
    case AssetModelType::text:
        return QStringLiteral("titles.") + roleSafeName(track.trackName);
    case AssetModelType::caption:
        return captionRole(segment, track);
    case AssetModelType::image:
    case AssetModelType::sticker:
        return QStringLiteral("video.") + roleSafeName(track.trackName);
    // Video and audio get their roles from videoRole and audioRole instead.
    case AssetModelType::video:
    case AssetModelType::audio:
    case AssetModelType::subtitle:
        return std::nullopt;
    }
    return std::nullopt;
}

QString captionRoleName(const QString &trackName)
{
    QString joined = trackName;
    // captionRole appends "?captionFormat=ITT." and a language, so these two characters must not
    // occur in the name. "Intro.v2" becomes "Quorvel Intro v2 Captions".
    joined.replace(QLatin1Char('.'), QLatin1Char(' ')).replace(QLatin1Char('?'), QLatin1Char(' '));
    joined = Text::trimmingWhitespaceAndNewlines(joined);
    if (joined.isEmpty() || joined == QStringLiteral("_"))
        return QStringLiteral("Quorvel Captions");
    return QStringLiteral("Quorvel ") + joined + QStringLiteral(" Captions");
}

QString captionRole(const SegmentModel &segment, const TrackRowModel &track)
{
    QString language = QStringLiteral("en");
    // A missing or empty language code counts as English. Track "Main" with code "de" gives
    // "Quorvel Main Captions?captionFormat=ITT.de".
    if (segment.caption && segment.caption->languageCode && !segment.caption->languageCode->isEmpty())
        language = *segment.caption->languageCode;
    return captionRoleName(track.trackName) + QStringLiteral("?captionFormat=ITT.") + language;
}

} // namespace quorvel::FCPXMLSemanticPlanning
