#pragma once

class QImage;

namespace quorvel::FaceDetector {

// Runs dlib's frontal face detector (HOG features with a linear classifier, built into the
// library, no model file) on the image; true when it finds at least one face.
bool detectsFace(const QImage &image);

} // namespace quorvel::FaceDetector
