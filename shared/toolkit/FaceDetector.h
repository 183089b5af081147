#pragma once

#include <QList>
#include <QPointF>
#include <QRect>
#include <QString>

#include <cstddef>
#include <vector>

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

// One face's box as the detector reports it, in pixels of the scanned picture (y down).
struct FaceBox {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// One landmark point in pixels of the picture (y down).
struct FacePoint {
    double x = 0;
    double y = 0;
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
    // Every face found, in the detector's order (the most confident first).
    virtual std::vector<FaceBox> faceBoxes(const GrayscalePixels &image) const = 0;
    // The 68 landmark points of the face inside `box`, placed by the shape predictor stored at
    // `modelPath` (read on first use, once per path); empty when that model cannot be read.
    virtual std::vector<FacePoint> faceLandmarks(const GrayscalePixels &image, const FaceBox &box,
                                                 const char *modelPath) const = 0;
};

// Once the application object is being destroyed, the scans under way finish first and every later
// one finds no face, so that no scan is left using dlib while the process exits.
namespace FaceDetector {

// Runs the detector on the image; true when it finds at least one face. The first call loads
// the module; a module that cannot be loaded makes the call throw LoadableModuleError.
bool detectsFace(const QImage &image);

// The boxes of every face in the image (pixels, y down), the detector's most confident first.
QList<QRect> faceBoxes(const QImage &image);

// The 68 landmark points (pixels, y down, in dlib's numbering: jaw 0–16, brows 17–26, nose
// 27–35, eyes 36–47, lips 48–67) of the face in `box`, from the shape predictor model at
// `modelPath`; empty when the model cannot be read.
QList<QPointF> faceLandmarks(const QImage &image, const QRect &box, const QString &modelPath);

} // namespace FaceDetector

} // namespace quorvel
