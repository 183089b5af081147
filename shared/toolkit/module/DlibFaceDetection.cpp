// dlib's detector is template-heavy: it is kept to this one file so the rest of the build stays
// fast, and this file is compiled optimised even in debug builds (see CMakeLists.txt), since an
// unoptimised detector takes seconds per image.

#include "shared/toolkit/module/DlibFaceDetection.h"

#include <dlib/image_processing/frontal_face_detector.h>

#include <cstring>

namespace quorvel {

bool DlibFaceDetection::detectsFace(const GrayscalePixels &image) const
{
    if (!image.pixels || image.width <= 0 || image.height <= 0)
        return false;
    dlib::array2d<unsigned char> pixels(image.height, image.width);
    for (int y = 0; y < image.height; ++y)
        std::memcpy(&pixels[y][0], image.pixels + std::size_t(y) * image.bytesPerLine, std::size_t(image.width));
    // The detector keeps scratch state while it scans; one per thread keeps scans independent.
    thread_local dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    try {
        return !detector(pixels).empty();
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace quorvel
