#pragma once

#include "Quorvel/editor/rendering/compositor/BeautyAutoTune.h"
#include "Quorvel/editor/rendering/compositor/FaceGeometry.h"
#include "Quorvel/editor/store/state/EditorStoreServices.h"
#include "platform/imagefilters/CIImage.h"
#include "shared/timeline-model/SegmentEffects.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QString>
#include <QTransform>
#include <QUuid>

#include <atomic>
#include <memory>
#include <optional>

namespace quorvel {

// Applies a segment's beauty filters to one frame: finds the largest face with dlib's frontal
// detector, places its landmarks with the 68-point shape predictor, steadies them from frame to
// frame per segment, works on a copy turned upright when the face lies on its side, and runs
// the effects in list order, each confined to a soft mask of its region.
//
// One shared instance serves the preview engine, the compositor and the auto-tune; `apply` may
// run on several threads at once. Only the landmark history is shared, guarded by its own
// lock, under which no detection or image work runs. A segment's history stays until it is reset
// (its beauty filters change) or the whole history is cleared (playback stops), however long ago
// the segment was last shown, so a seek back into it still blends with its last frame.
class FaceBeautyPipeline final : public BeautyFilterPipeline {
public:
    // The weight of the newest detection in the moving average.
    static constexpr double emaAlpha = 0.6;
    // The longer side of the copy the detector scans; larger frames are scaled down for it.
    static constexpr int detectionEdge = 960;

    static std::shared_ptr<FaceBeautyPipeline> shared();
    // Debian's libdlib-data model.
    static QString defaultLandmarkModelPath();

    explicit FaceBeautyPipeline(QString landmarkModelPath = defaultLandmarkModelPath());

    // The image with the filters applied, of the same extent; the input itself when no filter is
    // active, no face is found, the frame is 1 pixel or less or the landmark model is missing.
    CIImage apply(const QList<BeautyFilterModel> &filters, const CIImage &image, const QUuid &segmentID);

    // The largest face of the image (the first one on equal areas), normalised to the image's
    // extent; none without a face or without the landmark model.
    std::optional<FaceGeometry> detectFace(const CIImage &image) const;

    // Proposed intensities for the five effects from one still frame; none without a face.
    std::optional<BeautyProposals> measureEffect(const CIImage &image) const;

    // The detection blended with the key's stored geometry (when there is one) and stored.
    FaceGeometry smoothLandmarks(const LandmarkHistoryKey &key, const FaceGeometry &detected);
    std::optional<FaceGeometry> landmarkHistory(const LandmarkHistoryKey &key) const;

    void resetLandmarkHistory(const QUuid &segmentID) override;
    void clearLandmarkHistory() override;

private:
    struct WorkingFrame;
    // The largest face the detector finds in the grey `scan`, its points mapped by `toImage`
    // into the picture of `imageSize` that the scan was made from.
    std::optional<FaceGeometry> faceIn(const QImage &scan, const QTransform &toImage, const QSize &imageSize) const;
    WorkingFrame orientedFrame(const CIImage &moved, const FaceGeometry &detected) const;
    void logOnce(const QString &line) const;

    const QString m_landmarkModelPath;
    mutable std::atomic_bool m_logged = false;
    mutable QMutex m_historyLock;
    QHash<LandmarkHistoryKey, FaceGeometry> m_landmarkHistory;
};

} // namespace quorvel
