#pragma once

#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"
#include "Quorvel/editor/ui/canvas/VideoFrameView.h"
#include "platform/foundation/TaskScope.h"
#include "shared/timeline-model/TimelineTransitions.h"

#include <QImage>
#include <QWidget>

#include <memory>
#include <optional>

namespace quorvel {

// The blend of a transition in progress on the canvas: the outgoing and the incoming clip's frames
// at the playhead (each moved by the time its transitions consume), cut to their crops, mirrored by
// their flips and blended at the transition's progress in the layer's rectangle. A blend stays on
// screen while a newer one loads for the same pair of pictures; a pair that cannot be read shows
// the side that can, else the placeholder. The widget covers the whole canvas.
class TransitionVideoFrameView : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        TimelineHelpers::ActiveTimelineTransition transition;
        QString outgoingAssetURL;
        QString outgoingContentHash;
        std::optional<QString> incomingAssetURL;
        std::optional<QString> incomingContentHash;
        double playhead = 0;
        double outgoingConsumedIncomingDuration = 0;
        CanvasFramePlacement placement;
        FrameQuality frameQuality = FrameQuality::exact;
    };

    explicit TransitionVideoFrameView(std::shared_ptr<PreviewFrameLoader> frameLoader, QWidget *parent = nullptr);
    ~TransitionVideoFrameView() override;

    // Starts a load when the pair's frames or the progress changed (and the view is on screen).
    void setInputs(const Inputs &inputs);

    // The source times of the two clips at the playhead.
    double outgoingTime() const;
    double incomingTime() const;
    QString currentTaskIdentifier() const;
    QString currentRenderIdentity() const;
    const std::optional<QImage> &frameImage() const { return m_frameImage; }
    bool isLoading() const { return m_isLoading; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> load();
    // One clip's frame; `abandoned` when a newer request or the view's end took its place, and
    // nothing may change for it.
    struct SideFrame {
        bool abandoned = false;
        std::optional<QImage> image;
    };
    // A "BeautyDebug" line of the transition's preview, while playback debug logging is on.
    static void logTransitionPreview(const QString &message);
    QCoro::Task<SideFrame> sideFrame(SegmentModel segment, QString url, QString hash, double sourceTime,
                                     double timelineTime, QString task);
    // The timeline time the outgoing clip is shown at: the playhead, held at the cut past it.
    double outgoingTimelineTime() const;
    // What both identities name of what the picture is made of, without its times.
    QStringList pictureParts() const;
    bool isCurrentTask(const QString &taskIdentifier) const;
    void finishLoading(const QString &taskIdentifier);
    // The picture for a render identity; none clears the identity too.
    void present(std::optional<QImage> image, const QString &renderIdentity);
    void startLoad();

    std::shared_ptr<PreviewFrameLoader> m_frameLoader;
    Inputs m_inputs;
    std::optional<QImage> m_frameImage;
    bool m_isLoading = false;
    bool m_spinnerShown = false; // the last paint turned the placeholder's spinner
    FrameTicker *m_loadingTicker;
    QString m_activeTaskIdentifier;
    QString m_displayedRenderIdentity;
    TaskScope m_tasks; // last: no load resumes once the view's fields are gone
};

} // namespace quorvel
