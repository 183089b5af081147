#pragma once

#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineDebugOverlayView.h"
#include "Quorvel/editor/ui/timeline/TimelineHost.h"

#include <QLabel>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

namespace quorvel {


// The editor's timeline lanes: a scroll area around the lane content view, the metrics overlay
// and the empty-state placeholder, bound to one timeline host coordinator. Binding installs the
// closures through which the lanes report to the coordinator and its store, and the coordinator's
// handlers that reach back into the lanes; each side holds the other weakly, so whichever goes
// first leaves the other's handlers doing nothing (or answering false). Main thread only.
class TimelineLaneView : public QWidget {
    Q_OBJECT

public:
    explicit TimelineLaneView(QWidget *parent = nullptr);
    ~TimelineLaneView() override;

    // Binding the coordinator already bound changes nothing; another one is bound after an unbind.
    void bind(TimelineHost *coordinator);
    void unbind();
    TimelineHost *boundCoordinator() const { return m_boundCoordinator.data(); }

    // What the editor page does on every update of the lanes: bind, the metrics switch and
    // overlay, and the playhead edge-snap observer.
    void configure(TimelineHost *coordinator, bool showsDebugOverlay, std::function<void(bool)> onPlayheadEdgeSnapChange);

    // A published snapshot: animated while the coordinator counts reorders to animate.
    void apply(const TimelineSnapshot &snapshot);
    void render(const TimelineSnapshot &snapshot, bool animated);
    void updateContentSize();
    // The speed-trim commit: the store's retime, its refusal while YAML applies and its toast.
    TimelineTrimCommitResult commitRetime(const QUuid &segmentID, TimelineTrimEdge edge, double start, double duration);

    LaneContentView *contentView() const { return m_contentView; }
    QScrollArea *scrollView() const { return m_scrollView; }
    QLabel *placeholderLabel() const { return m_placeholderLabel; }
    TimelineDebugOverlayView *debugOverlay() const { return m_debugOverlay; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void installLaneHandlers();
    void installCoordinatorHandlers(TimelineHost &coordinator);
    void placeOverlays();
    void placeDebugOverlay();

    QScrollArea *m_scrollView;
    LaneContentView *m_contentView;
    TimelineDebugOverlayView *m_debugOverlay;
    QPointer<TimelineHost> m_boundCoordinator;
    QList<QMetaObject::Connection> m_cancellables;
    QMetaObject::Connection m_metricsCancellable;
    QLabel *m_placeholderLabel;
    std::optional<bool> m_lastPlaybackActive;
};

} // namespace quorvel
