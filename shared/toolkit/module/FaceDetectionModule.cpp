// The "face-detection" module: dlib behind FaceDetector::detectsFace().

#include "shared/toolkit/module/DlibFaceDetection.h"
#include "platform/foundation/LoadableModule.h"

QUORVEL_MODULE_ENTRY const quorvel::FaceDetection *quorvel_face_detection()
{
    // Never destroyed: a scan on a worker thread may still run while the process exits, and a
    // detector torn down under it by the module's exit handlers ends the process instead.
    static const quorvel::DlibFaceDetection *const detection = new quorvel::DlibFaceDetection();
    return detection;
}
