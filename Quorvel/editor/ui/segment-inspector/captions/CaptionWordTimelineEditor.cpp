/*
 * Draws words as bars along a time strip and turns mouse input into selections and new word times.
 * xForTime() and timeForX() share one scale, and wordRect() serves both painting and hit testing,
 * so a bar is grabbed where it is seen. A press on a bar records a DragState, moves derive the new
 * times from it and report them through onChange, and the release ends with onCommit. During the
 * drag m_words belongs to the editor, and apply() leaves it alone.
 */
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionWordTimelineEditor.h"

#include "Quorvel/editor/ui/segment-inspector/captions/CaptionEditorPainting.h"

#include "platform/foundation/NumberFormat.h"
#include "shared/ui-kit/SystemColors.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// Where a range a…b of the strip lies horizontally, at least `minimum` wide and inside the width.
std::pair<double, double> horizontalExtent(double x0, double x1, double width, double minimum)
{
    const double barWidth = std::min(std::max(x1 - x0, minimum), width);
    // A bar near the right end is pushed back inside: for a width of 300 and a minimum of 20, the
    // range 295 to 297 becomes x 280 with width 20.
    const double x = std::max(0.0, std::min(width - barWidth, x0));
    return {x, barWidth};
}

} // namespace

CaptionWordTimelineEditor::CaptionWordTimelineEditor(QWidget *parent)
    : CaptionWordTimelineEditor(Look::standard, parent)
{
}

// Without a ruler its height is 0, which gives the whole strip to the bars in wordRect() and
// gapRect().
CaptionWordTimelineEditor::CaptionWordTimelineEditor(Look look, QWidget *parent)
    : QWidget(parent)
    , m_look(look)
    , m_rulerHeight(look == Look::standard ? timeRulerHeight : 0)
{
    // Hover feedback needs move events while no button is down.
    setMouseTracking(true);
    setObjectName(QStringLiteral("CaptionWordTimelineEditor"));
}

// Unlike apply(), this takes the time range from the caller and replaces the words even while a
// drag runs.
void CaptionWordTimelineEditor::setContent(const QList<CaptionWordEditor> &words, double lowerBound, double upperBound,
                                           std::optional<qsizetype> selectedIndex,
                                           const std::optional<CaptionWordGapSelection> &selectedGap)
{
    m_words = words;
    m_lowerBound = lowerBound;
    m_upperBound = upperBound;
    m_selectedIndex = selectedIndex;
    m_selectedGap = selectedGap;
    QWidget::update();
}

void CaptionWordTimelineEditor::apply(const QList<CaptionWordEditor> &words, std::optional<qsizetype> selectedIndex,
                                       const std::optional<CaptionWordGapSelection> &selectedGap)
{
    // An owner may answer onChange with apply(). Taking its words in mid-drag could overwrite the
    // bar being moved, and a new range would change the time under a still pointer. The selection
    // is taken over either way.
    if (!m_isDragging) {
        m_words = words;
        recomputeTimeRange();
    }
    m_selectedIndex = selectedIndex;
    m_selectedGap = selectedGap;
    QWidget::update();
}

void CaptionWordTimelineEditor::recomputeTimeRange()
{
    m_lowerBound = 0;
    if (m_words.isEmpty()) {
        m_upperBound = minimumVisibleSpan;
        return;
    }
    double latest = m_words.first().end;
    // Every end is compared because the last word in the list need not be the one that ends
    // latest.
    for (const CaptionWordEditor &word : m_words)
        latest = std::max(latest, word.end);
    m_upperBound = std::max(minimumVisibleSpan, latest + endPadding);
}

double CaptionWordTimelineEditor::xForTime(double time) const
{
    // timeForX() uses the same lower limits on span and width, so the two undo each other inside
    // the range and neither divides by zero. With a lower bound of 0, a span of 10 and a width of
    // 500, time 2.5 maps to x 125 and back.
    const double span = std::max(m_upperBound - m_lowerBound, minimumVisibleSpan);
    const double w = std::max(double(width()), 1.0);
    return w * std::clamp((time - m_lowerBound) / span, 0.0, 1.0);
}

double CaptionWordTimelineEditor::timeForX(double x) const
{
    const double span = std::max(m_upperBound - m_lowerBound, minimumVisibleSpan);
    const double w = std::max(double(width()), 1.0);
    return m_lowerBound + std::clamp(x / w, 0.0, 1.0) * span;
}

QRectF CaptionWordTimelineEditor::wordRect(const CaptionWordEditor &word) const
{
    const auto [x, barWidth] = horizontalExtent(xForTime(word.start), xForTime(word.end), width(), minimumWordWidth);
    const double band = height() - m_rulerHeight;
    // For a height of 64 and a ruler of 20 the band is 44, so the bar is 36 high and starts at y
    // 24, leaving 4 above and below.
    const double barHeight = band <= 20 ? 20 : std::max(band - 8, 20.0);
    const double y = m_rulerHeight + std::max(0.0, (std::max(band, m_rulerHeight) - barHeight) / 2);
    return {x, y, barWidth, barHeight};
}

QRectF CaptionWordTimelineEditor::gapRect(double start, double end) const
{
    const auto [x, barWidth] = horizontalExtent(xForTime(start), xForTime(end), width(), minimumWordWidth);
    const double band = height() - m_rulerHeight;
    // Gap shading is 2 lower than a word bar in the same band: a band of 44 gives 34 here against
    // 36 for a word.
    const double barHeight = band <= 20 ? 18 : std::max(band - 10, 18.0);
    const double y = m_rulerHeight + std::max(0.0, (std::max(band, m_rulerHeight) - barHeight) / 2);
    return {x, y, barWidth, barHeight};
}

// Relies on m_words being in time order. The index of a gap is the number of words before it:
// words at 1 to 2 and 3 to 4 in a range of 0 to 6 give gaps 0 to 1, 2 to 3 and 4 to 6 with indexes
// 0, 1 and 2.
QList<CaptionWordTimelineEditor::GapDescriptor> CaptionWordTimelineEditor::gapDescriptors() const
{
    QList<GapDescriptor> candidates;
    if (m_words.isEmpty()) {
        candidates.append({0, m_lowerBound, m_upperBound});
    } else {
        candidates.append({0, m_lowerBound, m_words.first().start});
        for (qsizetype i = 1; i < m_words.size(); ++i)
            candidates.append({i, m_words[i - 1].end, m_words[i].start});
        candidates.append({m_words.size(), m_words.last().end, m_upperBound});
    }
    QList<GapDescriptor> gaps;
    // Overlapping neighbours make a candidate with a negative length, which is dropped here along
    // with those too short to use.
    for (const GapDescriptor &gap : candidates)
        if (gap.end - gap.start >= minimumGap)
            gaps.append(gap);
    return gaps;
}

// Where bars overlap, the word earlier in the list wins.
std::optional<CaptionWordTimelineEditor::HitZone> CaptionWordTimelineEditor::hitZone(const QPointF &point) const
{
    // paintEvent() draws each handle 2 in from the bar's edge, so this zone covers the handle with
    // 2 to spare on both sides.
    const double zone = handleWidth + 4;
    for (qsizetype i = 0; i < m_words.size(); ++i) {
        const QRectF bar = wordRect(m_words[i]);
        if (!bar.contains(point))
            continue;
        // The leading edge is tried first, so a bar no wider than one zone can only be grabbed by
        // its start.
        if (QRectF(bar.left(), bar.top(), zone, bar.height()).contains(point))
            return HitZone{Zone::leading, i};
        if (QRectF(bar.right() - zone, bar.top(), zone, bar.height()).contains(point))
            return HitZone{Zone::trailing, i};
        return HitZone{Zone::body, i};
    }
    return std::nullopt;
}

// Both ends count as inside. The mouse handlers ask hitZone() first, because a bar widened to
// minimumWordWidth can cover part of a gap.
std::optional<CaptionWordTimelineEditor::GapDescriptor> CaptionWordTimelineEditor::gapAtTime(double time) const
{
    for (const GapDescriptor &gap : gapDescriptors())
        if (gap.start <= time && time <= gap.end)
            return gap;
    return std::nullopt;
}

// Only x matters, so a press on the ruler above a gap selects that gap too. The last value passed
// on is the pressed time itself.
std::optional<CaptionWordGapSelection> CaptionWordTimelineEditor::gapSelection(double x) const
{
    const double time = timeForX(x);
    const std::optional<GapDescriptor> gap = gapAtTime(time);
    if (!gap)
        return std::nullopt;
    return CaptionWordGapSelection{gap->insertionIndex, gap->start, gap->end, std::clamp(time, gap->start, gap->end)};
}

void CaptionWordTimelineEditor::updateHover(const QPointF &point)
{
    const std::optional<HitZone> hit = hitZone(point);
    const std::optional<GapDescriptor> gap = hit ? std::nullopt : gapAtTime(timeForX(point.x()));
    // The pointer shape stands in for the cursor rectangles of the edges and bars.
    setCursor(!hit ? Qt::ArrowCursor : hit->zone == Zone::body ? Qt::OpenHandCursor : Qt::SizeHorCursor);
    // The plain look gets the cursor shape but no hover state. Otherwise a repaint is asked for
    // only when the zone or gap under the pointer changes, not on every move.
    if (m_look == Look::plain || (hit == m_hoveredHitZone && gap == m_hoveredGap))
        return;
    m_hoveredHitZone = hit;
    m_hoveredGap = gap;
    QWidget::update();
}

void CaptionWordTimelineEditor::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hoveredHitZone.reset();
    m_hoveredGap.reset();
    QWidget::update();
}

void CaptionWordTimelineEditor::mousePressEvent(QMouseEvent *event)
{
    // Selecting and retiming are the primary button's; another button's press goes on unused.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPointF point = event->position();
    const double pointerTime = timeForX(point.x());
    if (const std::optional<HitZone> hit = hitZone(point)) {
        // Set before the callbacks run, so an apply() made from one of them keeps m_words and
        // hit->index stays valid.
        m_isDragging = true;
        m_selectedGap.reset();
        if (onGapSelectionChange)
            onGapSelectionChange(std::nullopt);
        const CaptionWordEditor &word = m_words[hit->index];
        // The limits are the neighbours' facing edges, or the ends of the range for the first and
        // last word. They are fixed at the press, along with the original times.
        m_dragState = {*hit,
                       word.start,
                       word.end,
                       hit->index > 0 ? m_words[hit->index - 1].end : m_lowerBound,
                       hit->index + 1 < m_words.size() ? m_words[hit->index + 1].start : m_upperBound,
                       pointerTime};
        setCursor(hit->zone == Zone::body ? Qt::ClosedHandCursor : Qt::SizeHorCursor);
        m_selectedIndex = hit->index;
        if (onSelectionChange)
            onSelectionChange(hit->index);
        QWidget::update();
        return;
    }
    // A press beside the bars drops the word selection first, then looks for a gap, so the owner
    // hears of the cleared word before the new gap.
    m_selectedIndex.reset();
    if (onSelectionChange)
        onSelectionChange(std::nullopt);
    if (const std::optional<CaptionWordGapSelection> gap = gapSelection(point.x())) {
        m_isDragging = false;
        m_dragState = {};
        m_selectedGap = gap;
        if (onGapSelectionChange)
            onGapSelectionChange(gap);
        QWidget::update();
        return;
    }
    // Neither a word nor a usable gap was hit: both selections are now empty and the press goes on
    // to the base class.
    m_selectedGap.reset();
    if (onGapSelectionChange)
        onGapSelectionChange(std::nullopt);
    QWidget::update();
    QWidget::mousePressEvent(event);
}

void CaptionWordTimelineEditor::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_isDragging) {
        updateHover(event->position());
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Times are worked out from the values at the press, not from the previous move, so rounding
    // does not build up and a bar held at a limit follows again once the pointer returns. A
    // pointer outside the strip counts as its nearest edge.
    const double t = timeForX(event->position().x());
    const DragState &d = m_dragState;
    const double os = d.originalStart;
    const double oe = d.originalEnd;
    const double lo = d.minStart;
    const double hi = d.maxEnd;
    const double shortest = minimumWordDuration;
    double s = os;
    double e = oe;
    // mode holds a value here because the press sets it together with m_isDragging, and the
    // release clears both.
    switch (d.mode->zone) {
    case Zone::body: {
        const double length = std::max(oe - os, shortest);
        // The length is kept and the start stops at the limits. A word at 2 to 3 with limits 1 and
        // 5, grabbed at 2.5 and pulled to 4.8, would start at 4.3 but stops at 4, so it ends at 5.
        s = std::min(hi - length, std::max(lo, os + (t - d.pointerTimeAtMouseDown)));
        e = s + length;
        break;
    }
    case Zone::leading:
        // The end normally stays while the start stops short of it. Taking shortest as 0.1, a word
        // at 2 to 3 pulled to 2.95 starts at 2.9 and still ends at 3.
        s = std::min(std::max(t, lo), std::max(lo, oe - shortest));
        e = s + std::min(hi - s, std::max(oe - s, shortest));
        break;
    case Zone::trailing:
        s = os;
        // The next word's start outranks the shortest duration. With a start of 2, a limit of 5
        // and shortest as 0.1, the pointer at 7 gives an end of 5 and at 1 gives 2.1; with a limit
        // of 2.05 the end is 2.05.
        e = os + std::min(hi - os, std::max(std::min(hi, std::max(t, os + shortest)) - os, shortest));
        break;
    }
    const qsizetype index = d.mode->index;
    m_words[index].start = s;
    m_words[index].end = e;
    if (onChange)
        onChange(index, s, e);
    QWidget::update();
}

void CaptionWordTimelineEditor::mouseReleaseEvent(QMouseEvent *event)
{
    // Another button's release does not end the drag.
    if (!m_isDragging || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Cleared before onCommit so that an apply() made from it takes the owner's words and
    // recomputes the range. A plain click on a word commits as well, even if nothing moved.
    m_isDragging = false;
    m_dragState = {};
    if (onCommit)
        onCommit();
    setCursor(Qt::OpenHandCursor);
    QWidget::update();
}

void CaptionWordTimelineEditor::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor label = palette().color(QPalette::WindowText);
    const QColor accent = SystemColors::accent();
    CaptionEditorPainting::drawBackground(painter, QRectF(rect()), label);
    if (m_look == Look::standard)
        drawRuler(painter);

    // The selected gap is left out of the hover shading, or the two tints would lie on top of each
    // other.
    if (m_hoveredGap && (!m_selectedGap || m_selectedGap->insertionIndex != m_hoveredGap->insertionIndex))
        CaptionEditorPainting::fillRounded(painter, gapRect(m_hoveredGap->start, m_hoveredGap->end), 8, CaptionEditorPainting::tint(accent, 0.06));
    if (m_selectedGap)
        CaptionEditorPainting::fillRounded(painter, gapRect(m_selectedGap->startTime, m_selectedGap->endTime), 8, CaptionEditorPainting::tint(accent, 0.12));

    QFont font = painter.font();
    font.setPixelSize(int(11));
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    for (qsizetype i = 0; i < m_words.size(); ++i) {
        const QRectF bar = wordRect(m_words[i]);
        // The drag counts as well as the selection, so the bar being moved stays highlighted even
        // if apply() changes the selected index meanwhile.
        const bool active = m_selectedIndex == i || (m_dragState.mode && m_dragState.mode->index == i);
        const bool hovered = !active && m_hoveredHitZone && m_hoveredHitZone->index == i;
        QPainterPath path;
        path.addRoundedRect(bar, 8, 8);
        painter.fillPath(path, CaptionEditorPainting::tint(accent, active ? 0.35 : hovered ? 0.28 : 0.18));
        if (hovered) {
            painter.setPen(QPen(CaptionEditorPainting::tint(accent, 0.45), 1));
            painter.drawPath(path);
        }
        const double handleHeight = std::max(12.0, bar.height() - 8);
        const double handleY = bar.center().y() - handleHeight / 2;
        const auto handleAlpha = [&](Zone zone) {
            // The handle under the pointer is fully opaque, which shows that a press there changes
            // one end instead of moving the word.
            if (m_hoveredHitZone && m_hoveredHitZone->index == i && m_hoveredHitZone->zone == zone)
                return 1.0;
            return hovered ? 0.85 : 0.7;
        };
        CaptionEditorPainting::fillRounded(painter, QRectF(bar.left() + 2, handleY, handleWidth, handleHeight), 3,
                    CaptionEditorPainting::tint(Qt::white, handleAlpha(Zone::leading)));
        CaptionEditorPainting::fillRounded(painter, QRectF(bar.right() - 2 - handleWidth, handleY, handleWidth, handleHeight), 3,
                    CaptionEditorPainting::tint(Qt::white, handleAlpha(Zone::trailing)));
        // A word without text is named by its place counted from 1, so the third shows Word 3.
        const QString text = m_words[i].text.isEmpty() ? QStringLiteral("Word %1").arg(i + 1) : m_words[i].text;
        // The label runs from the top of the bar's inset, as text set in a box does.
        const QRectF textRect = bar.adjusted(handleWidth + 8, 4, -(handleWidth + 8), -4);
        painter.setPen(Qt::white);
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop,
                         painter.fontMetrics().elidedText(text, Qt::ElideRight, int(std::max(0.0, textRect.width()))));
    }
}

void CaptionWordTimelineEditor::drawRuler(QPainter &painter) const
{
    const QColor label = palette().color(QPalette::WindowText);
    painter.setPen(QPen(CaptionEditorPainting::tint(label, 0.1), 0.5));
    painter.drawLine(QPointF(0, 19.5), QPointF(width(), 19.5));
    const double span = std::max(m_upperBound - m_lowerBound, minimumVisibleSpan);
    const double pointsPerSecond = width() / span;
    // Ticks get finer as the strip is stretched: 600 wide over 2 seconds is 300 per second, so
    // there is a tick every 0.5 s and a label every 1 s.
    const double step = pointsPerSecond > 800 ? 0.1 : pointsPerSecond > 400 ? 0.25 : pointsPerSecond > 200 ? 0.5 : 1;
    const double labelStep = pointsPerSecond > 800 ? 0.5 : pointsPerSecond > 200 ? 1 : 2;
    QFont font = painter.font();
    font.setPixelSize(int(9));
    font.setWeight(QFont::Normal);
    font.setStyleHint(QFont::Monospace);
    painter.setFont(font);
    const QColor tertiary = CaptionEditorPainting::tint(label, 0.3);
    // Starts at the first multiple of step not below the lower bound: 0.3 with a step of 0.25
    // starts at 0.5.
    for (double tick = step * std::ceil(m_lowerBound / step); tick <= m_upperBound; tick += step) {
        // Repeated adding lets tick drift slightly. The remainder is measured to the nearest
        // multiple, so a value just under a label position still counts as one.
        const bool major = std::abs(std::remainder(tick, labelStep)) < 0.001;
        const double x = xForTime(tick);
        painter.setPen(QPen(CaptionEditorPainting::tint(label, major ? 0.2 : 0.1), major ? 1 : 0.5));
        painter.drawLine(QPointF(x, timeRulerHeight - (major ? 7 : 4)), QPointF(x, timeRulerHeight));
        if (!major)
            continue;
        // Labels below 10 seconds carry one decimal and later ones none, as in 2.0s and 12s.
        const QString text = tick < 10 ? formatFixed(tick, 1) + QLatin1Char('s') : formatFixed(tick, 0) + QLatin1Char('s');
        const QSizeF size = painter.fontMetrics().size(0, text);
        painter.setPen(tertiary);
        painter.drawText(QRectF(x - size.width() / 2, 2, size.width(), size.height()), Qt::AlignCenter, text);
    }
}

} // namespace quorvel
