#pragma once

#include "shared/toolkit/FaceDetector.h"

namespace quorvel {

// dlib's frontal face detector and its 68-point shape predictor over a grayscale picture.
class DlibFaceDetection final : public FaceDetection {
public:
    bool detectsFace(const GrayscalePixels &image) const override;
    std::vector<FaceBox> faceBoxes(const GrayscalePixels &image) const override;
    std::vector<FacePoint> faceLandmarks(const GrayscalePixels &image, const FaceBox &box,
                                         const char *modelPath) const override;
};

} // namespace quorvel
