/*
 * Finds the largest face in a frame, steadies its landmarks over time and runs the active beauty
 * filters on it in list order. A frame goes from detection through a possible quarter turn that
 * sets the face upright, then smoothing and the filters, and is finally turned and moved back to
 * its old place. When no face is found the image comes back unchanged. The landmark history is the
 * state carried between frames; it is kept per segment and orientation and guarded by a lock.
 */
#include "Quorvel/editor/rendering/compositor/FaceBeautyPipeline.h"

#include "Quorvel/editor/rendering/compositor/BeautyEffects.h"
#include "Quorvel/editor/rendering/compositor/EyeBagReduction.h"
#include "platform/foundation/LoadableModule.h"
#include "shared/process/LoggingService.h"
#include "shared/toolkit/FaceDetector.h"

#include <QFileInfo>
#include <QImage>
#include <QTransform>

#include <cmath>
#include <numbers>

namespace quorvel {

namespace {

QPointF beautyCentroid(const QList<QPointF> &points)
{
    // An empty list gives (0, 0) instead of a division by zero, which looks like a real point, so
    // callers check for emptiness first.
    QPointF sum;
    for (const QPointF &p : points)
        sum += p;
    return points.isEmpty() ? sum : sum / double(points.size());
}

// True when the eyes lie above one another rather than side by side.
bool beautyFaceOnItsSide(const FaceGeometry &face, double width, double height)
{
    const QPointF left = beautyCentroid(face.leftEye), right = beautyCentroid(face.rightEye);
    // Points are normalised, so they are scaled to pixels before comparing. The factor 1.2 asks
    // for a tilt of more than about 50°: eyes 40 pixels apart across and 50 down count as on their
    // side, 40 and 45 do not.
    return 1.2 * std::abs(left.x() - right.x()) * width < std::abs(left.y() - right.y()) * height;
}

} // namespace

// The picture the filters work on, with its size and the face in its own coordinates. When
// `upright` is false the picture was turned, and `inverse` leads back to the unturned one.
struct FaceBeautyPipeline::WorkingFrame {
    CIImage image;
    double width = 0;
    double height = 0;
    FaceGeometry face;
    QTransform inverse;
    bool upright = true;
};

std::shared_ptr<FaceBeautyPipeline> FaceBeautyPipeline::shared()
{
    // Callers of the shared instance also share its landmark history.
    static const std::shared_ptr<FaceBeautyPipeline> instance = std::make_shared<FaceBeautyPipeline>();
    return instance;
}

QString FaceBeautyPipeline::defaultLandmarkModelPath()
{
    return QStringLiteral("/usr/share/dlib/shape_predictor_68_face_landmarks.dat");
}

FaceBeautyPipeline::FaceBeautyPipeline(QString landmarkModelPath)
    : m_landmarkModelPath(std::move(landmarkModelPath))
{
}

void FaceBeautyPipeline::logOnce(const QString &line) const
{
    // One flag covers every line: after the first has been written, later ones are dropped even if
    // their text differs.
    if (!m_logged.exchange(true))
        LoggingService::log(QStringLiteral("[BeautyFilterPipeline] ") + line);
}

std::optional<FaceGeometry> FaceBeautyPipeline::detectFace(const CIImage &image) const
{
    if (image.isInfinite() || image.extent().width() <= 1 || image.extent().height() <= 1)
        return std::nullopt;
    // Looked up on each call, so a model installed while the program runs is picked up. Checking
    // first also spares the conversion and the search when there is no model.
    if (!QFileInfo(m_landmarkModelPath).isFile()) {
        logOnce(QStringLiteral("⚠️ face landmark model missing at %1 — beauty filters leave frames unchanged").arg(m_landmarkModelPath));
        return std::nullopt;
    }
    QImage gray = image.toQImage().convertToFormat(QImage::Format_Grayscale8);
    // Larger pictures are shrunk to bound the cost of the search. The geometry is built against
    // the size of this copy, so the shrinking does not shift the result.
    if (std::max(gray.width(), gray.height()) > detectionEdge)
        gray = gray.scaled(detectionEdge, detectionEdge, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    try {
        if (auto face = faceIn(gray, QTransform(), gray.size()))
            return face;
        // dlib's detector finds upright faces only, where the platform's finds them at any
        // angle: a face on its side is looked for in the copy turned a quarter either way, and
        // its points are turned back, so that callers see it lying as it lies.
        for (const int degrees : {90, -90}) {
            const QTransform turn = QTransform().rotate(degrees);
            // Turning an image also shifts it back to the origin, and trueMatrix includes that
            // shift. For a 100 × 60 picture turned by 90°, (10, 20) lands on (40, 10), and the
            // inverse takes it back.
            const QTransform toTurned = QImage::trueMatrix(turn, gray.width(), gray.height());
            if (auto face = faceIn(gray.transformed(turn), toTurned.inverted(), gray.size()))
                return face;
        }
        return std::nullopt;
    } catch (const LoadableModuleError &) {
        return std::nullopt; // no detector, no face: the frame stays as it is
    }
}

std::optional<FaceGeometry> FaceBeautyPipeline::faceIn(const QImage &scan, const QTransform &toImage, const QSize &imageSize) const
{
    const QList<QRect> boxes = FaceDetector::faceBoxes(scan);
    const QRect *largest = nullptr;
    for (const QRect &box : boxes) {
        // The areas are computed in 64 bits so that large boxes cannot overflow; of equally large
        // boxes the first stays.
        if (!largest || qint64(box.width()) * box.height() > qint64(largest->width()) * largest->height())
            largest = &box;
    }
    if (!largest)
        return std::nullopt;
    QList<QPointF> points = FaceDetector::faceLandmarks(scan, *largest, m_landmarkModelPath);
    if (points.isEmpty())
        return std::nullopt; // a model that cannot be read places no landmarks

    // Points and box go back to the unturned picture before the geometry is built, because
    // `imageSize` is that picture's size.
    for (QPointF &point : points)
        point = toImage.map(point);
    auto face = FaceLandmarks::geometry(points, toImage.mapRect(QRectF(*largest)), QSizeF(imageSize));
    if (!face || face->isEmpty())
        return std::nullopt;
    return face;
}

FaceBeautyPipeline::WorkingFrame FaceBeautyPipeline::orientedFrame(const CIImage &moved, const FaceGeometry &detected) const
{
    const double width = moved.extent().width(), height = moved.extent().height();
    WorkingFrame upright{moved, width, height, detected, QTransform(), true};
    // Both eyes must be present before their centres are compared.
    if (detected.leftEye.isEmpty() || detected.rightEye.isEmpty() || !beautyFaceOnItsSide(detected, width, height))
        return upright;
    for (const double angle : {-std::numbers::pi / 2, std::numbers::pi / 2}) {
        const QTransform rotation = QTransform().rotateRadians(angle);
        const QRectF turned = rotation.mapRect(moved.extentF());
        // The rotation applies first, then the shift that brings the turned picture's corner to
        // the origin, where detection and filters expect it.
        const QTransform candidate = rotation * QTransform::fromTranslate(-turned.x(), -turned.y());
        const CIImage rotated = moved.transformed(candidate);
        const double w = rotated.extent().width(), h = rotated.extent().height();
        if (!(w > 1 && h > 1))
            continue;
        // The face is detected afresh in the turned picture, and the turn is accepted only if that
        // face has both eyes, lying side by side.
        const auto face = detectFace(rotated);
        if (!face || face->leftEye.isEmpty() || face->rightEye.isEmpty())
            continue;
        const QPointF left = beautyCentroid(face->leftEye), right = beautyCentroid(face->rightEye);
        if (!(1.2 * std::abs(left.y() - right.y()) * h < std::abs(left.x() - right.x()) * w))
            continue;
        const QList<QPointF> &lips = face->outerLips.isEmpty() ? face->innerLips : face->outerLips;
        const double eyesY = (left.y() + right.y()) / 2 * h;
        // Eyes are level in an upside-down face too, so the lips decide between the two turns:
        // with y up they must lie below the eyes. A face without lip points skips this test.
        if (!lips.isEmpty() && !(beautyCentroid(lips).y() * h < eyesY))
            continue;
        return {rotated, w, h, *face, candidate.inverted(), false};
    }
    // If neither turn passes, the filters work on the picture as it lies, with the first
    // detection.
    return upright;
}

CIImage FaceBeautyPipeline::apply(const QList<BeautyFilterModel> &filters, const CIImage &image, const QUuid &segmentID)
{
    QList<BeautyFilterModel> active;
    for (const BeautyFilterModel &filter : filters) {
        // The sign does not matter here: a negative intensity stays active, and only values next
        // to zero are dropped.
        if (!(std::abs(filter.intensity) < 1e-4))
            active.append(filter);
    }
    if (active.isEmpty() || image.isInfinite() || image.extent().width() <= 1 || image.extent().height() <= 1)
        return image;
    const QRect extent = image.extent();
    // Detection and filters count from (0, 0), so the image is moved there and back again at the
    // end.
    const CIImage moved = image.translated(-extent.x(), -extent.y());
    const auto detected = detectFace(moved);
    if (!detected)
        return image;

    WorkingFrame frame = orientedFrame(moved, *detected);
    // The orientation is part of the key because turned and unturned points lie in different
    // coordinates and must not be blended. A frame without a face returns earlier and leaves the
    // history as it was.
    const FaceGeometry face = smoothLandmarks({segmentID, !frame.upright}, frame.face);
    CIImage result = frame.image;
    // Each filter gets the previous one's result but the same face, which is detected before any
    // filter has changed the picture.
    for (const BeautyFilterModel &filter : active) {
        using Type = BeautyFilterModel::BeautyEffectType;
        switch (filter.type) {
        case Type::skinSmoothing:
            result = beauty::smoothSkin(result, face, filter.intensity, frame.width, frame.height);
            break;
        case Type::skinToneCorrection:
            result = beauty::correctSkinTone(result, face, filter.intensity, frame.width, frame.height);
            break;
        case Type::teethWhitening:
            result = beauty::whitenTeeth(result, face, filter.intensity, frame.width, frame.height);
            break;
        case Type::eyeBrightening:
            result = beauty::brightenEyes(result, face, filter.intensity, frame.width, frame.height);
            break;
        case Type::eyeBagReduction:
            result = beauty::reduceEyeBags(result, face, filter.intensity, frame.width, frame.height);
            break;
        }
    }
    if (!frame.upright)
        result = result.transformed(frame.inverse).cropped(moved.extentF());
    // The crop keeps the extent exactly as it came in, even if a filter or the turn has spread the
    // picture past its edges.
    return result.translated(extent.x(), extent.y()).cropped(image.extentF());
}

std::optional<BeautyProposals> FaceBeautyPipeline::measureEffect(const CIImage &image) const
{
    if (image.isInfinite())
        return std::nullopt;
    // Measures this one frame as it lies: the landmark history is neither read nor changed.
    const CIImage moved = image.translated(-image.extent().x(), -image.extent().y());
    const auto face = detectFace(moved);
    if (!face)
        return std::nullopt;
    return BeautyAutoTune::measure(moved, *face);
}

FaceGeometry FaceBeautyPipeline::smoothLandmarks(const LandmarkHistoryKey &key, const FaceGeometry &detected)
{
    // The lock spans lookup, blend and store, so two threads on the same key cannot lose each
    // other's update.
    const QMutexLocker lock(&m_historyLock);
    const auto found = m_landmarkHistory.find(key);
    if (found == m_landmarkHistory.end()) {
        // The first face of a key has nothing to blend with and is taken as detected; from then on
        // the stored value is the blend, so older frames fade out gradually.
        m_landmarkHistory.insert(key, detected);
        return detected;
    }
    *found = blendedGeometry(detected, *found, emaAlpha);
    return *found;
}

std::optional<FaceGeometry> FaceBeautyPipeline::landmarkHistory(const LandmarkHistoryKey &key) const
{
    const QMutexLocker lock(&m_historyLock);
    const auto found = m_landmarkHistory.constFind(key);
    return found == m_landmarkHistory.constEnd() ? std::nullopt : std::optional(*found);
}

void FaceBeautyPipeline::resetLandmarkHistory(const QUuid &segmentID)
{
    const QMutexLocker lock(&m_historyLock);
    // Both orientations go, so the segment's next face starts afresh whichever way it lies.
    for (const bool rotated : {false, true})
        m_landmarkHistory.remove({segmentID, rotated});
}

void FaceBeautyPipeline::clearLandmarkHistory()
{
    const QMutexLocker lock(&m_historyLock);
    m_landmarkHistory.clear();
}

} // namespace quorvel
