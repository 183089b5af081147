#include "shared/toolkit/FaceDetector.h"

#include "platform/foundation/ApplicationTeardownGate.h"
#include "platform/foundation/LoadableModule.h"

#include <QImage>

#include <optional>

namespace quorvel::FaceDetector {

namespace {

// The scans under way. dlib's own static objects are destroyed by the process's exit handlers,
// so a scan still running then on a worker thread would use them while they go, or map the
// module and run its constructors beside those handlers: the application's teardown lets the
// scans under way finish (one picture each), and a scan asked for after it finds nothing.
template <typename Scan>
auto gated(Scan scan) -> decltype(scan())
{
    const std::optional<ApplicationTeardownGate::Pass> pass = ApplicationTeardownGate::enter();
    if (!pass)
        return {};
    return scan();
}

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
    return gated([&] {
        const FaceDetection &detection = faceDetection();
        const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
        return detection.detectsFace(grayscalePixels(gray));
    });
}

QList<QRect> faceBoxes(const QImage &image)
{
    if (image.isNull())
        return {};
    return gated([&] {
        const FaceDetection &detection = faceDetection();
        const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
        QList<QRect> boxes;
        for (const FaceBox &box : detection.faceBoxes(grayscalePixels(gray)))
            boxes.append(QRect(box.left, box.top, box.width, box.height));
        return boxes;
    });
}

QList<QPointF> faceLandmarks(const QImage &image, const QRect &box, const QString &modelPath)
{
    if (image.isNull() || box.isEmpty())
        return {};
    return gated([&] {
        const FaceDetection &detection = faceDetection();
        const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
        const QByteArray path = modelPath.toLocal8Bit();
        QList<QPointF> points;
        for (const FacePoint &point : detection.faceLandmarks(
                 grayscalePixels(gray), {box.x(), box.y(), box.width(), box.height()}, path.constData()))
            points.append(QPointF(point.x, point.y));
        return points;
    });
}

} // namespace quorvel::FaceDetector
