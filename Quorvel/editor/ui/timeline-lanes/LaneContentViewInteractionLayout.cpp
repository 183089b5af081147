/*
 * Widens the rows in place when a gesture needs more time than they show, without running a whole
 * layout pass. The duration asked for is kept as an override that only grows until it is reset;
 * contentDuration() reads it, so passes run in between keep the extra width. The reset asks for a
 * layout, which fits the rows to their content again.
 */
#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"

#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"
#include "platform/layers/LayerTransaction.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace quorvel {

using layers::LayerTransaction;
namespace Layout = TimelineLaneLayout;

void LaneContentView::layoutTrackLayers(double duration)
{
    const double pps = m_snapshot.pixelsPerSecond;
    if (!(pps > 0))
        return;
    const double laneWidth = std::max(duration, 0.0) * pps + m_laneTailPadding;
    const double rowWidth = m_snapshot.sidebarWidth + laneWidth;
    const double contentWidth = std::max(double(width()), m_contentInsets.left() + rowWidth + m_contentInsets.right());
    const LayerTransaction transaction;
    // The view only grows here; the half pixel keeps rounding from causing a resize.
    if (contentWidth > width() + 0.5) {
        setFrameSize(contentWidth, height());
        m_layerStack.setFrames(QRectF(0, 0, width(), height()));
    }
    const double visibleLeft = m_scroller.visibleRect().left();
    QHash<QUuid, QRectF> frames = m_trackFrames;
    for (auto context = m_trackContexts.cbegin(); context != m_trackContexts.cend(); ++context) {
        const auto found = frames.find(context.key());
        if (found == frames.end())
            continue;
        const QRectF row(found->left(), found->top(), rowWidth, found->height());
        if (context->container)
            context->container->setFrame(row);
        if (context->lane)
            context->lane->setFrame(QRectF(m_snapshot.sidebarWidth, 0, laneWidth, row.height()));
        if (context->highlightOverlay)
            context->highlightOverlay->setFrame(QRectF(0, 0, rowWidth, row.height()));
        if (context->sidebar) {
            QRectF sidebar = context->sidebar->frame();
            // The sidebar's place is relative to its row: with the view scrolled to 300 and the
            // row at 16 it moves to 284, and it never goes left of the row's start.
            sidebar.moveLeft(std::max(visibleLeft - row.left(), 0.0));
            context->sidebar->setFrame(sidebar);
        }
        *found = row;
    }
    m_trackFrames = frames;
}

void LaneContentView::extendInteractionDuration(double duration)
{
    if (!std::isfinite(duration))
        return;
    const double wanted = std::max(duration, 0.0);
    // With 10 seconds held, a call for 8 changes nothing and one for 12 widens the rows.
    if (m_commons.interactionDurationOverride + 1e-6 >= wanted)
        return;
    m_commons.interactionDurationOverride = wanted;
    layoutTrackLayers(wanted);
}

void LaneContentView::resetInteractionDurationOverride()
{
    if (!(m_commons.interactionDurationOverride > 0) && !m_commons.clearInteractionDurationOverrideOnNextSnapshot)
        return;
    m_commons.interactionDurationOverride = 0;
    m_commons.clearInteractionDurationOverrideOnNextSnapshot = false;
    markForLayout();
}

} // namespace quorvel
