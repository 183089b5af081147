#pragma once

#include "shared/toolkit/FaceDetector.h"

namespace quorvel {

// dlib's frontal face detector over a grayscale picture.
class DlibFaceDetection final : public FaceDetection {
public:
    bool detectsFace(const GrayscalePixels &image) const override;
};

} // namespace quorvel
