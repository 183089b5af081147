#pragma once

#include "platform/foundation/CodecDeclaration.h"
#include "platform/foundation/StringEnum.h"

#include <QString>
#include <QVariantMap>

namespace quorvel {

// Where a segment's picture sits: offset of its centre from the canvas centre in half-canvas
// units (x right, y up), scale, rotation in degrees and opacity. Coded with camelCase keys, all
// six written and required.
struct SegmentTransformModel {
    double transformX = 0;
    double transformY = 0;
    double scaleX = 1;
    double scaleY = 1;
    double rotation = 0;
    double alpha = 1;

    bool operator==(const SegmentTransformModel &) const = default;

    template <class C> void code(C &c)
    {
        c.required("transformX", transformX);
        c.required("transformY", transformY);
        c.required("scaleX", scaleX);
        c.required("scaleY", scaleY);
        c.required("rotation", rotation);
        c.required("alpha", alpha);
    }
};

// The canvas region a segment fills.
enum class VideoLayoutPreset { full, topLeftQuad, topRightQuad, bottomLeftQuad, bottomRightQuad, topHalf, rightHalf, bottomHalf, leftHalf };
// How content is fitted into its rectangle.
enum class VideoFitMode { fill, fit, stretch, native };
// The progress curve of a level feature zoom.
enum class ZoomVelocity { linear, quadratic, easeInOut };

// The curve's value at progress p, clamped to 0…1: p, p², p²·(3 − 2p).
double zoomCurveValue(ZoomVelocity velocity, double progress);

// A normalised rectangle of the source frame (x from the left, y from the top): the crop of a
// segment and the start and end framing of a rectangle zoom. Stored as given, never clamped.
struct SegmentCropRect {
    double minX = 0;
    double minY = 0;
    double maxX = 1;
    double maxY = 1;

    static SegmentCropRect full() { return {}; }
    // Each value within 1e-4 of the identity rectangle: no crop at all.
    bool isFullFrame() const;
    double width() const;
    double height() const;
    // Inside the unit square and at least `minimumSpan` wide and tall, widened around its centre.
    SegmentCropRect clamped(double minimumSpan) const;
    SegmentCropRect normalized() const { return clamped(0.01); }
    // "x_min", "y_min", "x_max", "y_max".
    QVariantMap stepDictionary() const;

    bool operator==(const SegmentCropRect &) const = default;

    template <class C> void code(C &c)
    {
        c.required("x_min", minX);
        c.required("y_min", minY);
        c.required("x_max", maxX);
        c.required("y_max", maxY);
    }
};

// The chroma-key settings of a segment; every key defaults when missing.
struct ChromaKeyConfig {
    static QString defaultKeyColor() { return QStringLiteral("#00FF00"); }
    static constexpr double defaultTolerance = 0.4;
    static constexpr double defaultSoftness = 0.1;
    static constexpr double defaultSpillSuppression = 0.5;

    QString keyColor = defaultKeyColor();
    double tolerance = defaultTolerance;
    double softness = defaultSoftness;
    double spillSuppression = defaultSpillSuppression;

    QVariantMap stepDictionary() const;

    bool operator==(const ChromaKeyConfig &) const = default;

    template <class C> void code(C &c)
    {
        c.optionalOr("key_color", keyColor, defaultKeyColor());
        c.optionalOr("tolerance", tolerance, defaultTolerance);
        c.optionalOr("softness", softness, defaultSoftness);
        c.optionalOr("spill_suppression", spillSuppression, defaultSpillSuppression);
    }
};

// Conversions between the model's centred transform space and the project YAML's top-left
// position space ((0, 0) top-left, (1, 1) bottom-right).
namespace TransformCoordinateSpace {
inline double positionX(double transformX) { return (transformX + 1) * 0.5; }
inline double positionY(double transformY) { return (1 - transformY) * 0.5; }
inline double transformX(double positionX) { return 2 * positionX - 1; }
inline double transformY(double positionY) { return 1 - 2 * positionY; }
// The legacy "transform_y" key holds the negated model value; its own inverse.
inline double legacyY(double transformY) { return -transformY; }
} // namespace TransformCoordinateSpace

// Which key family the project YAML writes positions with.
enum class YAMLCoordinateSpaceMode { topLeft, legacy };
inline bool isTopLeft(YAMLCoordinateSpaceMode mode) { return mode == YAMLCoordinateSpaceMode::topLeft; }

size_t qHash(const SegmentTransformModel &transform, size_t seed = 0);
size_t qHash(const SegmentCropRect &rect, size_t seed = 0);
size_t qHash(const ChromaKeyConfig &config, size_t seed = 0);

} // namespace quorvel

template <> struct quorvel::coding::StringEnum<quorvel::VideoLayoutPreset> {
    using P = quorvel::VideoLayoutPreset;
    static constexpr const char *typeName = "VideoLayoutPreset";
    static constexpr std::pair<P, const char *> cases[] = {
        {P::full, "full"},
        {P::topLeftQuad, "top_left_quad"},
        {P::topRightQuad, "top_right_quad"},
        {P::bottomLeftQuad, "bottom_left_quad"},
        {P::bottomRightQuad, "bottom_right_quad"},
        {P::topHalf, "top_half"},
        {P::rightHalf, "right_half"},
        {P::bottomHalf, "bottom_half"},
        {P::leftHalf, "left_half"},
    };
};

template <> struct quorvel::coding::StringEnum<quorvel::VideoFitMode> {
    using M = quorvel::VideoFitMode;
    static constexpr const char *typeName = "VideoFitMode";
    static constexpr std::pair<M, const char *> cases[] = {
        {M::fill, "fill"}, {M::fit, "fit"}, {M::stretch, "stretch"}, {M::native, "native"}};
};

template <> struct quorvel::coding::StringEnum<quorvel::ZoomVelocity> {
    using V = quorvel::ZoomVelocity;
    static constexpr const char *typeName = "ZoomVelocity";
    static constexpr std::pair<V, const char *> cases[] = {
        {V::linear, "linear"}, {V::quadratic, "quadratic"}, {V::easeInOut, "ease_in_out"}};
};

QUORVEL_DECLARE_CODEC(quorvel::SegmentTransformModel)
QUORVEL_DECLARE_CODEC(quorvel::SegmentCropRect)
QUORVEL_DECLARE_CODEC(quorvel::ChromaKeyConfig)
