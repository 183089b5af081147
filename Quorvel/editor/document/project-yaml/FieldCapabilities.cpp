/*
 * Compares what a timeline segment carries with what its type may carry, and logs the difference.
 * One half is a fixed table from segment type to permitted fields; the other walks a segment and
 * collects the fields it really sets, leaving out several that still hold their default.
 * auditSegment() joins the two by set subtraction and hands the rest to the logger. The two halves
 * are kept in step by hand: a field collected for a type but absent from its row turns into an
 * error line for each audited segment that uses it.
 */
#include "Quorvel/editor/document/project-yaml/FieldCapabilities.h"

#include "platform/foundation/LogSink.h"
#include "platform/foundation/UuidText.h"

#include <QHash>

#include <algorithm>

namespace quorvel {

namespace {

using F = FieldType;
using T = AssetModelType;

// Each row is the common set plus what the type adds. A caption takes the text style but neither
// assetKey nor textAlignment, and a subtitle takes no style or fade at all.
const QHash<AssetModelType, QSet<FieldType>> &supportedFieldsByType()
{
    // A function-local static is built on first use, once even when several threads arrive
    // together, and is only read afterwards.
    static const QHash<AssetModelType, QSet<FieldType>> table = [] {
        const QSet<F> common = {F::trackName, F::targetStart, F::duration};
        const QSet<F> textStyle = {F::text, F::fontName, F::fontSize, F::fontColorHex, F::backgroundColorHex,
                                   F::backgroundAlpha, F::backgroundBoxPadScale, F::borderWidth, F::borderAlpha, F::borderColor};
        QHash<AssetModelType, QSet<FieldType>> rows;
        rows[T::video] = common + QSet<F>{F::assetKey, F::sourceStart, F::sourceEnd, F::speed, F::transition, F::transform,
                                          F::volume, F::audioFade, F::opacityFade, F::flipHorizontal, F::flipVertical,
                                          F::zoomDuration, F::zoomRange, F::zoomVelocity, F::videoFilters, F::layoutPreset,
                                          F::fitMode};
        rows[T::audio] = common + QSet<F>{F::assetKey, F::sourceStart, F::sourceEnd, F::speed, F::volume, F::audioFade};
        rows[T::image] = common + QSet<F>{F::assetKey, F::transition, F::transform, F::opacityFade, F::flipHorizontal,
                                          F::flipVertical};
        rows[T::text] = common + textStyle + QSet<F>{F::transform, F::opacityFade, F::textAlignment};
        rows[T::subtitle] = common + QSet<F>{F::assetKey, F::transform};
        rows[T::sticker] = common + QSet<F>{F::assetKey, F::transform, F::opacityFade, F::flipHorizontal, F::flipVertical};
        rows[T::caption] = common + textStyle
                           + QSet<F>{F::transform, F::opacityFade, F::anchoredToSegmentID, F::captionWords,
                                     F::captionTranscriptProvider, F::captionLanguageCode, F::captionLanguageProbability,
                                     F::captionTranscriptionID, F::captionRenderGroups, F::captionEffects};
        return rows;
    }();
    return table;
}

// Shared by text and caption segments. The first five fields count for every such segment, so both
// rows must hold them; the others count only when the segment sets them.
void addTextStyleUse(QSet<FieldType> &used, const SegmentModel &s)
{
    used += {F::transform, F::text, F::fontName, F::fontSize, F::fontColorHex};
    if (s.backgroundColorHex)
        used.insert(F::backgroundColorHex);
    if (s.backgroundAlpha)
        used.insert(F::backgroundAlpha);
    if (s.backgroundBoxPadScale)
        used.insert(F::backgroundBoxPadScale);
    if (s.borderColorHex)
        used.insert(F::borderColor);
    if (s.borderAlpha)
        used.insert(F::borderAlpha);
    // A width of 0 means no border and is not counted, while 2 is. The border's colour and alpha
    // above count whatever the width is.
    if (s.borderWidth && *s.borderWidth > 0)
        used.insert(F::borderWidth);
}

void addFlipsAndFades(QSet<FieldType> &used, const SegmentModel &s)
{
    if (s.flipHorizontal)
        used.insert(F::flipHorizontal);
    if (s.flipVertical)
        used.insert(F::flipVertical);
    // Either end of the fade is enough, since both map to the one field.
    if (s.opacityFadeIn || s.opacityFadeOut)
        used.insert(F::opacityFade);
}

// Shared by video and audio. The source start counts even at 0, but a speed of exactly 1.0 is
// taken as unchanged and left out.
void addSourceUse(QSet<FieldType> &used, const SegmentModel &s)
{
    used.insert(F::sourceStart);
    if (s.sourceEnd)
        used.insert(F::sourceEnd);
    if (s.speed != 1.0)
        used.insert(F::speed);
    if (s.volume)
        used.insert(F::volume);
    if (s.audioFadeIn || s.audioFadeOut)
        used.insert(F::audioFade);
}

} // namespace

const QList<FieldType> &allFieldTypes()
{
    // The list follows the order of the StringEnum cases, not of the enum itself, so a field added
    // to the enum shows up here only once it has a case there too.
    static const QList<FieldType> all = [] {
        QList<FieldType> fields;
        for (const auto &[field, raw] : coding::StringEnum<FieldType>::cases)
            fields.append(field);
        return fields;
    }();
    return all;
}

// Found by argument-dependent lookup when a QSet or QHash has FieldType keys. The leading :: is
// needed, because this function hides Qt's integer overload inside the namespace.
size_t qHash(FieldType field, size_t seed) { return ::qHash(static_cast<int>(field), seed); }

// A type without a row yields an empty set, so an audit would then report each field the segment
// uses.
QSet<FieldType> FieldCapabilities::supportedFields(AssetModelType type) { return supportedFieldsByType().value(type); }

QSet<FieldType> FieldUsage::usedFields(const SegmentModel &s)
{
    // These two count for every segment and are in the common set of each row, so they never reach
    // the log.
    QSet<FieldType> used = {F::trackName, F::duration};
    // A start of 0 is the default position and is not counted as use.
    if (s.targetStart != 0)
        used.insert(F::targetStart);
    // Checked before the type is looked at, so an asset key on a text or caption segment is
    // noticed although neither row allows it.
    if (s.assetKey)
        used.insert(F::assetKey);
    // Each case looks only at the fields listed for it. A value set on a segment whose case does
    // not check it, such as a volume on an image, is neither collected nor reported.
    switch (s.type) {
    case T::video:
        used += {F::transition, F::transform};
        addSourceUse(used, s);
        addFlipsAndFades(used, s);
        if (s.layoutPreset)
            used.insert(F::layoutPreset);
        if (s.fitMode)
            used.insert(F::fitMode);
        if (s.zoomDuration)
            used.insert(F::zoomDuration);
        if (s.zoomLevelStart || s.zoomLevelEnd)
            used.insert(F::zoomRange);
        if (s.zoomVelocity)
            used.insert(F::zoomVelocity);
        if (!s.filters.isEmpty())
            used.insert(F::videoFilters);
        break;
    case T::audio: addSourceUse(used, s); break;
    case T::image:
        used += {F::transform, F::transition};
        addFlipsAndFades(used, s);
        break;
    case T::text:
        addTextStyleUse(used, s);
        // Centre is treated as the default alignment; only another value counts.
        if (s.textAlignment && *s.textAlignment != SegmentTextAlignment::center)
            used.insert(F::textAlignment);
        if (s.opacityFadeIn || s.opacityFadeOut)
            used.insert(F::opacityFade);
        break;
    case T::subtitle: used.insert(F::transform); break;
    case T::sticker:
        used.insert(F::transform);
        addFlipsAndFades(used, s);
        break;
    case T::caption:
        addTextStyleUse(used, s);
        if (s.anchoredToSegmentID)
            used.insert(F::anchoredToSegmentID);
        if (s.opacityFadeIn || s.opacityFadeOut)
            used.insert(F::opacityFade);
        // A caption segment may lack its caption details. Where they exist, an unknown provider,
        // an empty string and an empty list all count as not set.
        if (const auto &caption = s.caption) {
            if (!caption->words.isEmpty())
                used.insert(F::captionWords);
            if (caption->provider != CaptionTranscriptionModelProvider::unknown)
                used.insert(F::captionTranscriptProvider);
            if (caption->languageCode && !caption->languageCode->isEmpty())
                used.insert(F::captionLanguageCode);
            if (caption->languageProbability)
                used.insert(F::captionLanguageProbability);
            if (caption->transcriptionID && !caption->transcriptionID->isEmpty())
                used.insert(F::captionTranscriptionID);
            if (!caption->renderGroups.isEmpty())
                used.insert(F::captionRenderGroups);
            if (!caption->effects.isEmpty())
                used.insert(F::captionEffects);
        }
        break;
    }
    return used;
}

void FieldUsage::logUnsupportedFields(const QSet<FieldType> &fields, const QString &segmentType, const QUuid &segmentID)
{
    if (fields.isEmpty())
        return;
    QStringList names;
    for (FieldType field : fields)
        names.append(toRaw(field));
    // A QSet has no fixed iteration order; sorting makes the same set of fields give the same line
    // each time.
    std::sort(names.begin(), names.end());
    LogSink::write(LogSink::Level::error, QStringLiteral("FieldUsage"), QStringLiteral("Unsupported fields detected for %1 %2: %3")
                                                            .arg(segmentType, uuidText(segmentID), names.join(QStringLiteral(", "))));
}

// For a text segment with an asset key, the used set holds assetKey, the text row does not, and
// the subtraction leaves that one name to log.
void FieldUsage::auditSegment(const SegmentModel &segment)
{
    logUnsupportedFields(usedFields(segment) - FieldCapabilities::supportedFields(segment.type), toRaw(segment.type), segment.id);
}

} // namespace quorvel
