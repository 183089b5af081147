#pragma once

#include <QHashFunctions>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QUuid>

#include <array>
#include <optional>
#include <utility>

namespace quorvel {

// One face as the beauty effects read it. Every coordinate is normalised to the analysed image:
// 0…1 on each axis, origin at the lower left (y up). The point lists keep the landmark model's
// order and count.
struct FaceGeometry {
    QRectF boundingBox;
    QList<QPointF> faceContour;
    QList<QPointF> leftEye;
    QList<QPointF> rightEye;
    QList<QPointF> outerLips;
    QList<QPointF> innerLips;

    bool isEmpty() const
    {
        return faceContour.isEmpty() && leftEye.isEmpty() && rightEye.isEmpty() && outerLips.isEmpty()
               && innerLips.isEmpty();
    }
    bool operator==(const FaceGeometry &) const = default;
};

// The history of one segment's face, apart for upright frames and frames analysed rotated.
struct LandmarkHistoryKey {
    QUuid segmentID;
    bool rotationApplied = false;
    bool operator==(const LandmarkHistoryKey &) const = default;
};

inline size_t qHash(const LandmarkHistoryKey &key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, key.segmentID, key.rotationApplied);
}

namespace FaceLandmarks {

// The 68-point model's numbering of the regions the effects use (first index, count): the jaw
// line serves as the face outline; the left eye is the person's own left, on the right of the
// picture.
inline constexpr int pointCount = 68;
inline constexpr std::pair<int, int> faceContour{0, 17};
inline constexpr std::pair<int, int> rightEye{36, 6};
inline constexpr std::pair<int, int> leftEye{42, 6};
inline constexpr std::pair<int, int> outerLips{48, 12};
inline constexpr std::pair<int, int> innerLips{60, 8};

// The geometry of the 68 landmark points and the face box, both in pixels (y down) of an image
// of `imageSize`; none when the points are not 68 or the size is empty. The only place where
// the model's y-down pixels become normalised y-up coordinates.
std::optional<FaceGeometry> geometry(const QList<QPointF> &points, const QRectF &faceBox, const QSizeF &imageSize);

} // namespace FaceLandmarks

// `current` blended with `previous`: the box and every list of equal length at `alpha` × new +
// (1 − alpha) × old; a list whose length changed stays as detected.
FaceGeometry blendedGeometry(const FaceGeometry &current, const FaceGeometry &previous, double alpha);

} // namespace quorvel
