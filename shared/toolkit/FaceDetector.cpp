#include "shared/toolkit/FaceDetector.h"

#include "platform/foundation/LoadableModule.h"

#include <QImage>

namespace quorvel::FaceDetector {

namespace {

const FaceDetection &faceDetection()
{
    return loadModuleInterface<FaceDetection>("face-detection", "quorvel_face_detection");
}

GrayscalePixels grayscalePixels(const QImage &gray)
{
    return {gray.constBits(), gray.width(), gray.height(), static_cast<std::size_t>(gray.bytesPerLine())};
}

} // namespace

bool detectsFace(const QImage &image)
{
    if (image.isNull())
        return false;
    const FaceDetection &detection = faceDetection();
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    return detection.detectsFace(grayscalePixels(gray));
}

QList<QRect> faceBoxes(const QImage &image)
{
    if (image.isNull())
        return {};
    const FaceDetection &detection = faceDetection();
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    QList<QRect> boxes;
    for (const FaceBox &box : detection.faceBoxes(grayscalePixels(gray)))
        boxes.append(QRect(box.left, box.top, box.width, box.height));
    return boxes;
}

QList<QPointF> faceLandmarks(const QImage &image, const QRect &box, const QString &modelPath)
{
    if (image.isNull() || box.isEmpty())
        return {};
    const FaceDetection &detection = faceDetection();
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    const QByteArray path = modelPath.toLocal8Bit();
    QList<QPointF> points;
    for (const FacePoint &point : detection.faceLandmarks(grayscalePixels(gray),
                                                          {box.x(), box.y(), box.width(), box.height()}, path.constData()))
        points.append(QPointF(point.x, point.y));
    return points;
}

} // namespace quorvel::FaceDetector
