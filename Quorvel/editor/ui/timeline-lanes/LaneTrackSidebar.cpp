/*
 * Styles the sidebar of each track row and finds which row's sidebar or control lies under a
 * point. Styling writes to the layers of a row's render context, while the hit tests read only the
 * layout pass's row frames, the snapshot and the scroll position. They treat the sidebar as stuck
 * to the visible left edge, so their results change with scrolling even when no row has moved. The
 * tooltip is built on the sidebar hit test and keeps one flag to know whether it has something to
 * hide.
 */
#include "Quorvel/editor/ui/timeline-lanes/LaneTrackSidebar.h"

#include "Quorvel/editor/ui/timeline-lanes/LaneContentView.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneLayout.h"
#include "Quorvel/editor/ui/timeline-lanes/TimelineLaneStyle.h"
#include "shared/ui-kit/AppKitTooltip.h"

#include <algorithm>

namespace quorvel {

namespace Layout = TimelineLaneLayout;
namespace Style = TimelineLaneStyle;

namespace {

// Qt takes pixel sizes as whole numbers above zero, so the size is rounded and kept at 1 or more;
// 10.4 becomes 10. The callers also give the text layer the unrounded size.
QFont systemFontOf(const QFont &system, double size, QFont::Weight weight)
{
    QFont font = system;
    font.setPixelSize(std::max(1, qRound(size)));
    font.setWeight(weight);
    return font;
}

} // namespace

void LaneTrackSidebar::style(const TrackRenderContext &context, const TimelineTrackSnapshot &track,
                             const QFont &systemFont)
{
    using namespace TimelineLaneLayout;
    const QRectF bounds = context.sidebar->bounds();
    const double w = bounds.width(), h = bounds.height();
    const std::optional<TrackSidebarControlState> glyph = Style::sidebarControlState(track);
    // Centres name, gap and type as one block: a block of 30 in a row of 60 starts at 15. In a low
    // row the minimum inset wins. trackSidebarControlHit repeats this sum, so the two have to
    // change together.
    const double top = std::max(sidebarMinimumTopInset,
                                (h - (sidebarNameLineHeight + sidebarTypeLineHeight + sidebarLineGap)) / 2);
    // Only the type line moves right to make room for the control; the name keeps the full width.
    const double reserved = glyph ? sidebarControlSize + sidebarControlLabelGap : 0;

    layers::TextLayer &name = *context.nameLayer;
    name.setString(track.name);
    name.setFont(systemFontOf(systemFont, sidebarNameFontSize, QFont::DemiBold));
    name.setFontSize(sidebarNameFontSize);
    name.setForegroundColor(QColor::fromRgbF(1, 1, 1, 0.92));
    // Widths stop at zero, as a sidebar narrower than its padding would otherwise give a negative
    // one.
    name.setFrame(QRectF(sidebarHorizontalPadding, top, std::max(w - 2 * sidebarHorizontalPadding, 0.0),
                         sidebarNameLineHeight));

    layers::TextLayer &type = *context.typeLayer;
    type.setString(track.type.isEmpty() ? QStringLiteral("EMPTY") : track.type.toUpper());
    type.setFont(systemFontOf(systemFont, sidebarTypeFontSize, QFont::Medium));
    type.setFontSize(sidebarTypeFontSize);
    type.setForegroundColor(QColor::fromRgbF(1, 1, 1, 0.4));
    const double typeX = reserved + sidebarHorizontalPadding;
    type.setFrame(QRectF(typeX, top + sidebarNameLineHeight + sidebarLineGap,
                         std::max(w - typeX - sidebarHorizontalPadding, 0.0), sidebarTypeLineHeight));

    TrackSidebarControlLayer &control = *context.sidebarControlLayer;
    const bool dimmed = track.isHidden || track.isMuted;
    if (!glyph) {
        control.setHidden(true);
    } else {
        control.setHidden(false);
        control.setFrame(Style::sidebarControlFrame(bounds));
        control.configure(*glyph, QColor::fromRgbF(1, 1, 1, dimmed ? 0.95 : 0.62), 1.55, m_view.backingScale());
    }

    layers::Layer &sidebar = *context.sidebar;
    if (track.isSelected) {
        sidebar.setBackgroundColor(Style::selectedTrackBackgroundColor());
        sidebar.setBorderColor(Style::whiteOverlayColor(0.42, 0.85));
        sidebar.setBorderWidth(selectedTrackBorderWidth);
    } else {
        sidebar.setBackgroundColor(Style::trackBackgroundColor());
        // The border colour may be left over from an earlier selection; at zero width it does not
        // show.
        sidebar.setBorderWidth(0);
    }
    // Sidebar and lane are separate layers here, so a hidden or muted track has to dim both.
    sidebar.setOpacity(dimmed ? 0.58 : 1);
    context.lane->setOpacity(dimmed ? 0.58 : 1);
}

// The strip starts at the row's left edge or the visible one, whichever is further right. With a
// row at 0, a view scrolled to 500 and a sidebar of 120, it holds x from 500 up to but not
// including 620.
bool LaneTrackSidebar::stripHolds(const QRectF &rowFrame, double x) const
{
    const double left = std::max(rowFrame.left(), m_view.scroller().visibleRect().left());
    return x >= left && x < left + m_view.snapshot().sidebarWidth;
}

std::optional<QUuid> LaneTrackSidebar::trackSidebarHit(const QPointF &point) const
{
    const QHash<QUuid, QRectF> &frames = m_view.layoutPass().trackFrames();
    for (const TimelineTrackSnapshot &track : m_view.snapshot().tracks) {
        const auto frame = frames.constFind(track.id);
        // A row holds its top edge but not its bottom one, so a point on the border of two
        // touching rows belongs to the lower row alone. Tracks without a frame from the layout
        // pass cannot be hit.
        if (frame == frames.cend() || point.y() < frame->top() || point.y() >= frame->bottom())
            continue;
        if (stripHolds(*frame, point.x()))
            return track.id;
    }
    return std::nullopt;
}

std::optional<QUuid> LaneTrackSidebar::trackSidebarControlHit(const QPointF &point) const
{
    const QHash<QUuid, QRectF> &frames = m_view.layoutPass().trackFrames();
    const double visibleLeft = m_view.scroller().visibleRect().left();
    const double textBlock = Layout::sidebarNameLineHeight + Layout::sidebarTypeLineHeight + Layout::sidebarLineGap;
    for (const TimelineTrackSnapshot &track : m_view.snapshot().tracks) {
        if (track.type.isEmpty())
            continue;
        const auto frame = frames.constFind(track.id);
        if (frame == frames.cend() || point.y() < frame->top() || point.y() >= frame->bottom())
            continue;
        const double topPadding = std::max((frame->height() - textBlock) / 2, Layout::sidebarMinimumTopInset);
        // Follows the sticky sidebar, so the control can be clicked where it is seen after
        // scrolling.
        const double left = std::max(frame->left(), visibleLeft);
        // For a row with its top at 200 and a top padding of 15, the centre lies at y = 241. The
        // square around it is sized by the hit size, not the drawn size, but the row test above
        // still keeps hits inside the row.
        const QPointF centre(left + Layout::sidebarControlX + Layout::sidebarControlSize / 2,
                             frame->top() + topPadding + 26);
        const double half = Layout::sidebarControlHitSize / 2;
        if (QRectF(centre.x() - half, centre.y() - half, 2 * half, 2 * half).contains(point))
            return track.id;
    }
    return std::nullopt;
}

std::optional<QString> LaneTrackSidebar::trackNameTooltip(const QPointF &point) const
{
    const std::optional<QUuid> id = trackSidebarHit(point);
    if (!id)
        return std::nullopt;
    for (const TimelineTrackSnapshot &track : m_view.snapshot().tracks)
        if (track.id == *id)
            return track.name;
    return std::nullopt;
}

void LaneTrackSidebar::updateTooltip(const QPointF &point)
{
    if (const std::optional<QString> name = trackNameTooltip(point)) {
        // The point is in view coordinates and has to be mapped, since the tooltip is placed on
        // the screen.
        AppKitTooltip::shared().show(*name, &m_view, m_view.mapToGlobal(point.toPoint()));
        m_isShowingTooltip = true;
    } else if (m_isShowingTooltip) {
        // Once, so a tooltip still waiting for its delay never shows after the pointer left.
        AppKitTooltip::shared().hide();
        m_isShowingTooltip = false;
    }
}

// Hides without looking at the flag, unlike updateTooltip, and clears it so that the next move
// outside the sidebar does not hide again.
void LaneTrackSidebar::hideTooltip()
{
    AppKitTooltip::shared().hide();
    m_isShowingTooltip = false;
}

} // namespace quorvel
