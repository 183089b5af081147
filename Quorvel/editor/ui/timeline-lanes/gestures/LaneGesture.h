#pragma once

#include "Quorvel/editor/ui/timeline-lanes/LaneInteractionState.h"

#include <QPointF>

#include <optional>

namespace quorvel {

class LaneContentView;

// One pointer gesture of the lanes, from the press that starts it to the release that ends it. A
// gesture holds only its own state and reaches the lanes through the view's units; LaneGestures
// routes each pointer event to the gesture that runs. Main thread only.
class LaneGesture {
public:
    explicit LaneGesture(LaneContentView &view) : m_view(view) {}
    virtual ~LaneGesture() = default;
    LaneGesture(const LaneGesture &) = delete;
    LaneGesture &operator=(const LaneGesture &) = delete;

    // Between its press and its release or abort.
    virtual bool isRunning() const = 0;
    // One pointer step while running.
    virtual void move(const QPointF &point) = 0;
    // Mouse-up: the gesture reports its edit, if any, and ends.
    virtual void release(const QPointF &point) = 0;
    // Ends without an edit, everything drawn back where the snapshot has it.
    virtual void abort() = 0;

    // One frame at the snapshot's rate (a second without one): how far past a limit counts as pinned.
    static double frameTolerance(double framesPerSecond) { return framesPerSecond > 1 ? 1 / framesPerSecond : 1; }

protected:
    LaneContentView &view() const { return m_view; }
    // The view's shown snapshot and its rows' frames, which every gesture reads.
    const TimelineSnapshot &snapshot() const;
    const QHash<QUuid, QRectF> &trackFrames() const;

private:
    LaneContentView &m_view;
};

// A gesture whose whole state is one value, made when its press starts it and dropped when it
// ends: running is having it.
template <typename State>
class LaneStateGesture : public LaneGesture {
public:
    using LaneGesture::LaneGesture;

    bool isRunning() const override { return m_state.has_value(); }
    const std::optional<State> &state() const { return m_state; }

protected:
    std::optional<State> m_state;
};

} // namespace quorvel
