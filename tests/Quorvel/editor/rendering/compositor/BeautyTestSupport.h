#pragma once

#include "Quorvel/editor/rendering/compositor/BeautyImageOperations.h"
#include "Quorvel/editor/rendering/compositor/FaceGeometry.h"
#include "platform/imagefilters/CIImage.h"

#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QTransform>

#include <gtest/gtest.h>

namespace quorvel::testing {

// A photograph of a real face, shipped with dlib's examples (libdlib-dev pulls it in).
inline const QString kBeautyFacePhoto = QStringLiteral("/usr/share/doc/libdlib19.1/examples/faces/2008_002506.jpg");

inline QImage beautyPhoto()
{
    QImage photo(kBeautyFacePhoto);
    EXPECT_FALSE(photo.isNull()) << "the face photograph is missing: run scripts/deps";
    return photo.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

// The photograph turned by `degrees` (clockwise on screen).
inline QImage beautyRotated(const QImage &image, int degrees)
{
    return image.transformed(QTransform().rotate(degrees)).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

// A 1920 × 1080 frame: grey, with the photograph scaled to the full height in its middle.
inline QImage beautyFullHDFrame()
{
    QImage frame(1920, 1080, QImage::Format_RGBA8888_Premultiplied);
    frame.fill(QColor(90, 100, 110));
    const QImage photo = beautyPhoto().scaledToHeight(1080, Qt::SmoothTransformation);
    QPainter painter(&frame);
    painter.drawImage((1920 - photo.width()) / 2, 0, photo);
    return frame;
}

// A region's polygon in pixels of a QImage of `size` (y down), from normalised y-up points.
inline QPolygonF beautyScreenPolygon(const QList<QPointF> &points, QSize size)
{
    QPolygonF polygon;
    for (const QPointF &p : points)
        polygon << QPointF(p.x() * size.width(), (1 - p.y()) * size.height());
    return polygon;
}

inline QPointF beautyCentre(const QList<QPointF> &points)
{
    QPointF sum;
    for (const QPointF &p : points)
        sum += p;
    return points.isEmpty() ? sum : sum / double(points.size());
}

// The pixels of two same-sized images that differ, split by whether `inside` holds for them.
struct BeautyChangeCount {
    int inside = 0;
    int outside = 0;
    int insideTotal = 0;
};

template <class Inside> BeautyChangeCount beautyChanges(const QImage &before, const QImage &after, Inside inside)
{
    BeautyChangeCount count;
    const QImage a = before.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const QImage b = after.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(a.size(), b.size());
    for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
        const QRgb *la = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const QRgb *lb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            const bool in = inside(x, y);
            count.insideTotal += in ? 1 : 0;
            if (la[x] != lb[x])
                (in ? count.inside : count.outside) += 1;
        }
    }
    return count;
}

} // namespace quorvel::testing
