#pragma once

#include "shared/timeline-model/SegmentModel.h"
#include "platform/foundation/StringEnum.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

namespace quorvel {

// The editable fields of a timeline segment; each raw value is spelled like its case.
enum class FieldType {
    assetKey, trackName, targetStart, duration, sourceStart, sourceEnd, speed, transition, transform, transformX,
    transformY, scaleX, scaleY, rotation, alpha, volume, audioFade, opacityFade, zIndex, text, textAlignment, fontName,
    fontSize, fontColorHex, backgroundColorHex, backgroundAlpha, backgroundBoxPadScale, vertical, fontAlpha, borderWidth,
    borderAlpha, borderColor, flipHorizontal, flipVertical, anchoredToSegmentID, captionWords, captionTranscriptProvider,
    captionLanguageCode, captionLanguageProbability, captionTranscriptionID, captionRenderGroups, captionEffects,
    zoomDuration, zoomRange, zoomVelocity, videoFilters, layoutPreset, fitMode,
};

const QList<FieldType> &allFieldTypes();

size_t qHash(FieldType field, size_t seed = 0);

// Which fields each segment type may carry (a fixed table, built once).
namespace FieldCapabilities {
QSet<FieldType> supportedFields(AssetModelType type);
}

// Which fields a segment uses, and a diagnostic audit of the ones its type does not support.
namespace FieldUsage {
QSet<FieldType> usedFields(const SegmentModel &segment);
// One error line under "FieldUsage": "Unsupported fields detected for text <id>: assetKey".
void logUnsupportedFields(const QSet<FieldType> &fields, const QString &segmentType, const QUuid &segmentID);
// Logs only; never changes or refuses the segment.
void auditSegment(const SegmentModel &segment);
} // namespace FieldUsage

} // namespace quorvel

template <> struct quorvel::coding::StringEnum<quorvel::FieldType> {
    using F = quorvel::FieldType;
    static constexpr const char *typeName = "FieldType";
    static constexpr std::pair<F, const char *> cases[] = {
        {F::assetKey, "assetKey"}, {F::trackName, "trackName"}, {F::targetStart, "targetStart"}, {F::duration, "duration"},
        {F::sourceStart, "sourceStart"}, {F::sourceEnd, "sourceEnd"}, {F::speed, "speed"}, {F::transition, "transition"},
        {F::transform, "transform"}, {F::transformX, "transformX"}, {F::transformY, "transformY"}, {F::scaleX, "scaleX"},
        {F::scaleY, "scaleY"}, {F::rotation, "rotation"}, {F::alpha, "alpha"}, {F::volume, "volume"},
        {F::audioFade, "audioFade"}, {F::opacityFade, "opacityFade"}, {F::zIndex, "zIndex"}, {F::text, "text"},
        {F::textAlignment, "textAlignment"}, {F::fontName, "fontName"}, {F::fontSize, "fontSize"},
        {F::fontColorHex, "fontColorHex"}, {F::backgroundColorHex, "backgroundColorHex"},
        {F::backgroundAlpha, "backgroundAlpha"}, {F::backgroundBoxPadScale, "backgroundBoxPadScale"},
        {F::vertical, "vertical"}, {F::fontAlpha, "fontAlpha"}, {F::borderWidth, "borderWidth"},
        {F::borderAlpha, "borderAlpha"}, {F::borderColor, "borderColor"}, {F::flipHorizontal, "flipHorizontal"},
        {F::flipVertical, "flipVertical"}, {F::anchoredToSegmentID, "anchoredToSegmentID"},
        {F::captionWords, "captionWords"}, {F::captionTranscriptProvider, "captionTranscriptProvider"},
        {F::captionLanguageCode, "captionLanguageCode"}, {F::captionLanguageProbability, "captionLanguageProbability"},
        {F::captionTranscriptionID, "captionTranscriptionID"}, {F::captionRenderGroups, "captionRenderGroups"},
        {F::captionEffects, "captionEffects"}, {F::zoomDuration, "zoomDuration"}, {F::zoomRange, "zoomRange"},
        {F::zoomVelocity, "zoomVelocity"}, {F::videoFilters, "videoFilters"}, {F::layoutPreset, "layoutPreset"},
        {F::fitMode, "fitMode"},
    };
};
