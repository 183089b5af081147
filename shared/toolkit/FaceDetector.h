#pragma once

#include <cstddef>

class QImage;

namespace quorvel {

// One 8-bit grayscale picture as the detector reads it: `height` rows of `width` pixels, each row
// starting `bytesPerLine` bytes after the one before. The pixels stay the caller's.
struct GrayscalePixels {
    const unsigned char *pixels = nullptr;
    int width = 0;
    int height = 0;
    std::size_t bytesPerLine = 0;
};

// The face detection behind FaceDetector, in the "face-detection" module: dlib's frontal face
// detector (HOG features with a linear classifier, built into the library, no model file). dlib
// and what it links (BLAS, LAPACK, the Fortran and OpenMP runtimes, the JPEG and PNG libraries)
// are mapped only by a process that scans for faces. Thread-safe.
class FaceDetection {
public:
    virtual ~FaceDetection() = default;

    // True when the picture shows at least one face.
    virtual bool detectsFace(const GrayscalePixels &image) const = 0;
};

namespace FaceDetector {

// Runs the detector on the image; true when it finds at least one face. The first call loads
// the module; a module that cannot be loaded makes the call throw LoadableModuleError.
bool detectsFace(const QImage &image);

} // namespace FaceDetector

} // namespace quorvel
