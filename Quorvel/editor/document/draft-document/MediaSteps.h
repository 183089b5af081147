#pragma once

#include "shared/timeline-model/SegmentEffects.h"
#include "shared/timeline-model/SegmentGeometryValues.h"
#include "shared/timeline-model/SegmentModel.h"
#include "platform/foundation/BoxedOptional.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace quorvel {

namespace yaml {
class YamlKeyedContainer;
class YamlValue;
} // namespace yaml

// The four keys of a step's canvas coordinates: the legacy centre offsets and the top-left positions.
struct TransformCoordinateKeys {
    QString transformX = QStringLiteral("transform_x");
    QString transformY = QStringLiteral("transform_y");
    QString positionX = QStringLiteral("position_x");
    QString positionY = QStringLiteral("position_y");
};

// The step's centre as legacy offsets (−1…1 around the canvas centre, y downwards). A step uses
// one family: top-left positions p become 2p − 1; keys of both families present (whatever their
// values) fail as corrupted data at the step, with a text that begins with `stepKey`.
std::pair<std::optional<double>, std::optional<double>>
decodeTransformCoordinates(const yaml::YamlKeyedContainer &container, const QString &stepKey,
                           const TransformCoordinateKeys &keys = {});

// A crop or zoom rectangle as written; used only when all four edges are given.
struct CropRectDecodable {
    std::optional<double> xMin;
    std::optional<double> yMin;
    std::optional<double> xMax;
    std::optional<double> yMax;

    static CropRectDecodable decodeYaml(const yaml::YamlValue &value);
    bool operator==(const CropRectDecodable &) const = default;
};

// "add_video": a clip of a video file.
struct AddVideoStep {
    QString resource;
    std::optional<QString> segmentId;
    std::optional<double> start;
    std::optional<double> end;
    std::optional<double> duration;
    std::optional<double> targetStart;
    std::optional<QString> trackName;
    std::optional<double> zIndex;
    std::optional<double> transformX;
    std::optional<double> transformY;
    std::optional<double> scaleX;
    std::optional<double> scaleY;
    std::optional<VideoLayoutPreset> layoutPreset;
    std::optional<VideoFitMode> fitMode;
    std::optional<double> rotation;
    std::optional<double> alpha;
    std::optional<bool> flipHorizontal;
    std::optional<bool> flipVertical;
    std::optional<double> speed;
    std::optional<double> volume;
    std::optional<double> audioFadeIn;
    std::optional<double> audioFadeOut;
    std::optional<SegmentFadeCurve> audioFadeCurve;
    std::optional<double> opacityFadeIn;
    std::optional<double> opacityFadeOut;
    std::optional<SegmentFadeCurve> opacityFadeCurve;
    std::optional<QString> transition;
    std::optional<double> transitionDuration;
    std::optional<double> zoomDuration;
    std::optional<double> zoomLevelStart;
    std::optional<double> zoomLevelEnd;
    std::optional<QString> zoomVelocity;
    BoxedOptional<CropRectDecodable> zoomRectStart;
    BoxedOptional<CropRectDecodable> zoomRectEnd;
    BoxedOptional<QList<VideoFilterModel>> filters;
    BoxedOptional<QList<ClipEffectModel>> visualEffects;
    BoxedOptional<QList<BeautyFilterModel>> retouch;
    BoxedOptional<CropRectDecodable> crop;
    BoxedOptional<ChromaKeyConfig> chromaKey;
    // The clip's own sound's Final Cut role, which an FCPXML import keeps ("dialogue.D-1").
    BoxedOptional<QString> audioRole;

    static AddVideoStep decodeYaml(const yaml::YamlValue &value);
    bool operator==(const AddVideoStep &) const = default;
};

// "add_audio": a sound on an audio track.
struct AddAudioStep {
    QString resource;
    std::optional<QString> segmentId;
    std::optional<double> start;
    std::optional<double> end;
    std::optional<double> duration;
    std::optional<double> targetStart;
    std::optional<QString> trackName;
    std::optional<double> zIndex;
    std::optional<double> volume;
    std::optional<double> audioFadeIn;
    std::optional<double> audioFadeOut;
    std::optional<SegmentFadeCurve> audioFadeCurve;
    std::optional<double> speed;

    static AddAudioStep decodeYaml(const yaml::YamlValue &value);
    bool operator==(const AddAudioStep &) const = default;
};

// "add_image": a still image; its start and end are timeline times.
struct AddImageStep {
    QString resource;
    std::optional<QString> segmentId;
    std::optional<double> start;
    std::optional<double> end;
    std::optional<double> duration;
    std::optional<double> targetStart;
    std::optional<QString> trackName;
    std::optional<double> zIndex;
    std::optional<double> transformX;
    std::optional<double> transformY;
    std::optional<double> scaleX;
    std::optional<double> scaleY;
    std::optional<double> rotation;
    std::optional<double> alpha;
    std::optional<double> opacityFadeIn;
    std::optional<double> opacityFadeOut;
    std::optional<SegmentFadeCurve> opacityFadeCurve;
    std::optional<bool> flipHorizontal;
    std::optional<bool> flipVertical;
    std::optional<QString> transition;
    std::optional<double> transitionDuration;
    BoxedOptional<QList<ClipEffectModel>> visualEffects;
    BoxedOptional<QList<BeautyFilterModel>> retouch;
    BoxedOptional<CropRectDecodable> crop;
    BoxedOptional<ChromaKeyConfig> chromaKey;

    static AddImageStep decodeYaml(const yaml::YamlValue &value);
    bool operator==(const AddImageStep &) const = default;
};

} // namespace quorvel
