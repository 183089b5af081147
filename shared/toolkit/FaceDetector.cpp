#include "shared/toolkit/FaceDetector.h"

#include "platform/foundation/LoadableModule.h"

#include <QImage>

namespace quorvel::FaceDetector {

bool detectsFace(const QImage &image)
{
    if (image.isNull())
        return false;
    const FaceDetection &detection = loadModuleInterface<FaceDetection>("face-detection", "quorvel_face_detection");
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    return detection.detectsFace(
        {gray.constBits(), gray.width(), gray.height(), static_cast<std::size_t>(gray.bytesPerLine())});
}

} // namespace quorvel::FaceDetector
