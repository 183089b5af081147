// dlib's detector is template-heavy: it is kept to this one file so the rest of the build stays
// fast, and this file is compiled optimised even in debug builds (see CMakeLists.txt), since an
// unoptimised detector takes seconds per image.

#include "shared/toolkit/module/DlibFaceDetection.h"

#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_processing/shape_predictor.h>
#include <dlib/serialize.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace quorvel {

namespace {

bool isUsable(const GrayscalePixels &image)
{
    return image.pixels && image.width > 0 && image.height > 0;
}

dlib::array2d<unsigned char> dlibPixels(const GrayscalePixels &image)
{
    dlib::array2d<unsigned char> pixels(image.height, image.width);
    for (int y = 0; y < image.height; ++y)
        std::memcpy(&pixels[y][0], image.pixels + std::size_t(y) * image.bytesPerLine, std::size_t(image.width));
    return pixels;
}

std::vector<dlib::rectangle> detectedFaces(const dlib::array2d<unsigned char> &pixels)
{
    // The detector keeps scratch state while it scans; one per thread keeps scans independent.
    thread_local dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    try {
        return detector(pixels);
    } catch (const std::exception &) {
        return {};
    }
}

// The predictor stored at `path`, read once; a path that could not be read is remembered as
// unreadable, so a broken model costs one read and not one per frame. Placing points does not
// change the predictor, so one instance serves every thread.
std::shared_ptr<const dlib::shape_predictor> shapePredictor(const std::string &path)
{
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const dlib::shape_predictor>> predictors;
    const std::lock_guard lock(mutex);
    if (const auto found = predictors.find(path); found != predictors.end())
        return found->second;
    std::shared_ptr<const dlib::shape_predictor> loaded;
    try {
        auto predictor = std::make_shared<dlib::shape_predictor>();
        dlib::deserialize(path) >> *predictor;
        if (predictor->num_parts() == 68)
            loaded = std::move(predictor);
    } catch (const std::exception &) {
    }
    predictors.emplace(path, loaded);
    return loaded;
}

} // namespace

bool DlibFaceDetection::detectsFace(const GrayscalePixels &image) const
{
    return !faceBoxes(image).empty();
}

std::vector<FaceBox> DlibFaceDetection::faceBoxes(const GrayscalePixels &image) const
{
    if (!isUsable(image))
        return {};
    std::vector<FaceBox> boxes;
    for (const dlib::rectangle &face : detectedFaces(dlibPixels(image)))
        boxes.push_back({int(face.left()), int(face.top()), int(face.width()), int(face.height())});
    return boxes;
}

std::vector<FacePoint> DlibFaceDetection::faceLandmarks(const GrayscalePixels &image, const FaceBox &box,
                                                        const char *modelPath) const
{
    if (!isUsable(image) || box.width <= 0 || box.height <= 0 || !modelPath)
        return {};
    const auto predictor = shapePredictor(modelPath);
    if (!predictor)
        return {};
    const dlib::array2d<unsigned char> pixels = dlibPixels(image);
    const dlib::rectangle face(box.left, box.top, box.left + box.width - 1, box.top + box.height - 1);
    std::vector<FacePoint> points;
    try {
        const dlib::full_object_detection shape = (*predictor)(pixels, face);
        for (unsigned long i = 0; i < shape.num_parts(); ++i)
            points.push_back({double(shape.part(i).x()), double(shape.part(i).y())});
    } catch (const std::exception &) {
        return {};
    }
    return points;
}

} // namespace quorvel
