/*
 * Converts the landmark model's pixel points and face box into a normalised face, and blends two
 * such faces into a steadier one. Both steps are pure functions of their arguments, so the caller
 * keeps the previous face and passes it back in.
 */
#include "Quorvel/editor/rendering/compositor/FaceGeometry.h"

namespace quorvel {

namespace FaceLandmarks {

std::optional<FaceGeometry> geometry(const QList<QPointF> &points, const QRectF &faceBox, const QSizeF &imageSize)
{
    // Runs before any division or indexing: the region ranges reach index 67, so exactly 68 points
    // keep each lookup in bounds.
    if (points.size() != pointCount || imageSize.width() <= 0 || imageSize.height() <= 0)
        return std::nullopt;
    const double w = imageSize.width(), h = imageSize.height();
    auto region = [&](std::pair<int, int> range) {
        QList<QPointF> list;
        list.reserve(range.second);
        for (int i = range.first; i < range.first + range.second; ++i)
            list.append(QPointF(points[i].x() / w, 1.0 - points[i].y() / h));
        return list;
    };
    FaceGeometry face;
    // The origin moves to the lower edge, which is y + height in y-down pixels. In an image 1000
    // high, a box at y 100 with height 200 gets y 1 − 300/1000 = 0.7 and height 0.2.
    face.boundingBox = QRectF(faceBox.x() / w, 1.0 - (faceBox.y() + faceBox.height()) / h, faceBox.width() / w,
                              faceBox.height() / h);
    face.faceContour = region(faceContour);
    face.leftEye = region(leftEye);
    face.rightEye = region(rightEye);
    face.outerLips = region(outerLips);
    face.innerLips = region(innerLips);
    return face;
}

} // namespace FaceLandmarks

FaceGeometry blendedGeometry(const FaceGeometry &current, const FaceGeometry &previous, double alpha)
{
    const double keep = 1.0 - alpha;
    auto blendList = [&](const QList<QPointF> &now, const QList<QPointF> &before) {
        // Points are paired by index, so lists of unequal length have no counterparts to blend, as
        // when the previous face has an empty list.
        if (now.size() != before.size())
            return now;
        QList<QPointF> blended;
        blended.reserve(now.size());
        for (qsizetype i = 0; i < now.size(); ++i)
            blended.append(now[i] * alpha + before[i] * keep);
        return blended;
    };
    const QRectF &a = current.boundingBox, &b = previous.boundingBox;
    FaceGeometry out;
    out.boundingBox = QRectF(a.x() * alpha + b.x() * keep, a.y() * alpha + b.y() * keep,
                             a.width() * alpha + b.width() * keep, a.height() * alpha + b.height() * keep);
    out.faceContour = blendList(current.faceContour, previous.faceContour);
    out.leftEye = blendList(current.leftEye, previous.leftEye);
    out.rightEye = blendList(current.rightEye, previous.rightEye);
    out.outerLips = blendList(current.outerLips, previous.outerLips);
    out.innerLips = blendList(current.innerLips, previous.innerLips);
    return out;
}

} // namespace quorvel
