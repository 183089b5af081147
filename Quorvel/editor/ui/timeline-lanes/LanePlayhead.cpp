/*
 * Places the playhead layer from its time and the snapshot's zoom, and during playback lays a
 * linear animation to the project's end over that frame. setTime and refresh choose between the
 * two by the playback flag. setPlaybackActive shows or hides the line and places it, but the
 * animation starts only with a later setTime or refresh. The snap state sets the colour and is
 * reported to the editor.
 */
#include "Quorvel/editor/ui/timeline-lanes/LanePlayhead.h"

#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "platform/layers/LayerTransaction.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

using layers::LayerTransaction;
namespace Layout = TimelineLaneLayout;
namespace Style = TimelineLaneStyle;

void LanePlayhead::install(layers::Layer &timelineRoot)
{
    m_layer->setName(QStringLiteral("PlayheadLayer"));
    m_layer->setBackgroundColor(m_isSnappedToBoundary ? Layout::snappedPlayheadColor : Layout::playheadColor);
    m_layer->setZPosition(Layout::playheadZPosition);
    m_layer->setHidden(true);
    timelineRoot.addSublayer(m_layer);
}

void LanePlayhead::refresh()
{
    if (m_isPlaybackActive)
        startAdvance();
    else
        layoutLayer();
}

void LanePlayhead::setColor(bool snapped)
{
    m_layer->setBackgroundColor(snapped ? Layout::snappedPlayheadColor : Layout::playheadColor);
}

// Unlike setSnappedToBoundary, this tells the editor even when the line was not snapped.
void LanePlayhead::unsnap()
{
    m_isSnappedToBoundary = false;
    {
        const LayerTransaction transaction;
        setColor(false);
    }
    if (m_view.laneEditor())
        m_view.laneEditor()->playheadEdgeSnapChanged(false);
}

void LanePlayhead::setSnappedToBoundary(bool snapped, bool force)
{
    // With force, the colour and the notice to the editor are repeated for an unchanged state.
    if (m_isSnappedToBoundary == snapped && !force)
        return;
    m_isSnappedToBoundary = snapped;
    {
        // The block ends the transaction before the editor is told, so whatever the editor does in
        // answer runs outside it.
        const LayerTransaction transaction;
        setColor(snapped);
    }
    if (m_view.laneEditor())
        m_view.laneEditor()->playheadEdgeSnapChanged(snapped);
}

void LanePlayhead::setTime(double seconds)
{
    // NaN and infinite times become 0, as do negative ones.
    m_seconds = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0;
    const LayerTransaction transaction;
    setColor(m_isSnappedToBoundary);
    if (m_isPlaybackActive)
        startAdvance();
    else
        layoutLayer();
}

void LanePlayhead::setPlaybackActive(bool active)
{
    m_isPlaybackActive = active;
    if (active) {
        const LayerTransaction transaction;
        setColor(m_isSnappedToBoundary);
    } else {
        unsnap();
    }
    const LayerTransaction transaction;
    if (active) {
        m_layer->setHidden(false);
        layoutLayer();
    } else {
        // The advance holds its end value and would go on covering the frame, so it is removed
        // before the line is placed at its time.
        m_layer->removeAnimation(QStringLiteral("playheadAdvance"));
        layoutLayer();
        m_layer->setHidden(true);
    }
}

void LanePlayhead::layoutLayer()
{
    // Without a positive scale, or with NaN, the line keeps its last frame.
    if (!(m_view.snapshot().pixelsPerSecond > 0))
        return;
    const double x = m_view.xForTime(m_seconds);
    const double w = Style::isMagneticTimelineReskinEnabled() ? Layout::playheadWidthReskin : Layout::playheadWidthClassic;
    // The line is centred on its time: 2 wide at x 100, it starts at 99.
    m_layer->setFrame(QRectF(x - w / 2, 0, w, m_view.height()));
}

void LanePlayhead::startAdvance()
{
    // The old run goes first, so that none made for an earlier time or scale remains when a check
    // below stops a new one.
    m_layer->removeAnimation(QStringLiteral("playheadAdvance"));
    if (!(m_view.snapshot().pixelsPerSecond > 0))
        return;
    layoutLayer();
    const double remaining = m_view.snapshot().projectDuration - m_seconds;
    const double x = m_view.xForTime(m_seconds);
    const double endX = m_view.xForTime(m_view.snapshot().projectDuration);
    if (remaining > 0.001 && x < endX) {
        layers::BasicAnimation advance;
        advance.keyPath = QStringLiteral("position.x");
        advance.fromValue = x;
        advance.toValue = endX;
        // The duration is the project time left, so the line moves one project second per second:
        // from 4 s in a 10 s project it runs for 6.
        advance.duration = remaining;
        advance.timingFunction = layers::TimingFunction::linear;
        // Kept after it ends, the animation holds the line at the project's end; the layer's own
        // frame still stands at the start time.
        advance.removedOnCompletion = false;
        advance.fillsForwards = true;
        m_layer->addAnimation(advance, QStringLiteral("playheadAdvance"));
    }
}

} // namespace quorvel
