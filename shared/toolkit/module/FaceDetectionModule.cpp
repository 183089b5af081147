// The "face-detection" module: dlib behind FaceDetector::detectsFace().

#include "shared/toolkit/module/DlibFaceDetection.h"
#include "platform/foundation/LoadableModule.h"

QUORVEL_MODULE_ENTRY const quorvel::FaceDetection *quorvel_face_detection()
{
    static const quorvel::DlibFaceDetection detection;
    return &detection;
}
