// dlib's detector is template-heavy: it is kept to this one file so the rest of the build stays
// fast, and this file is compiled optimised even in debug builds (see CMakeLists.txt), since an
// unoptimised detector takes seconds per image.

#include "shared/toolkit/FaceDetector.h"

#include <QImage>

#include <dlib/image_processing/frontal_face_detector.h>

#include <cstring>

namespace quorvel::FaceDetector {

bool detectsFace(const QImage &image)
{
    if (image.isNull())
        return false;
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    dlib::array2d<unsigned char> pixels(gray.height(), gray.width());
    for (int y = 0; y < gray.height(); ++y)
        std::memcpy(&pixels[y][0], gray.constScanLine(y), size_t(gray.width()));
    // The detector keeps scratch state while it scans; one per thread keeps scans independent.
    thread_local dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    try {
        return !detector(pixels).empty();
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace quorvel::FaceDetector
