/*
 * Draws caption words as equal slots with notches between neighbouring word windows, and lets the
 * user drag a notch to move words from one window to the other. Content comes in through
 * setContent or apply; a press picks a notch, moves shift it in whole words within its limits, and
 * the release hands the changed windows to the owner's callbacks. Word indexes are the common
 * currency: painting, hit testing and snapping all convert them with slotWidth, so they must keep
 * using the same scale. The plain look selects the edges between words where the standard look
 * selects the words themselves.
 */
#include "Quorvel/editor/ui/segment-inspector/captions/CaptionWindowBoundaryEditor.h"

#include "Quorvel/editor/ui/segment-inspector/captions/CaptionEditorPainting.h"
#include "shared/ui-kit/SystemColors.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

QString uuidUpperText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

CaptionWindowBoundaryEditor::CaptionWindowBoundaryEditor(QWidget *parent)
    : CaptionWindowBoundaryEditor(Look::standard, parent)
{
}

CaptionWindowBoundaryEditor::CaptionWindowBoundaryEditor(Look look, QWidget *parent)
    : QWidget(parent)
    , m_look(look)
{
    // Without tracking, move events arrive only while a button is held, and the hover colours and
    // cursors would not follow the pointer.
    setMouseTracking(true);
    setObjectName(QStringLiteral("CaptionWindowBoundaryEditor"));
}

// Takes the three lists as they are: nothing is sorted or derived, and the selection is kept. The
// boundaries' previousIndex and nextIndex must therefore already match the order of the given
// groups.
void CaptionWindowBoundaryEditor::setContent(const QList<CaptionWordEditor> &words,
                                             const QList<CaptionRenderGroupEditor> &groups,
                                             const QList<Boundary> &boundaries)
{
    m_words = words;
    m_groups = groups;
    m_boundaries = boundaries;
    update();
}

void CaptionWindowBoundaryEditor::apply(const QList<CaptionWordEditor> &words, const QList<CaptionRenderGroupEditor> &groups)
{
    m_words = words;
    m_groups = groups;
    // Must come before rebuildBoundaries, which treats neighbours in the list as neighbours in
    // time and stores their list positions. The stable sort leaves windows with equal ranges in
    // the order they came in.
    std::stable_sort(m_groups.begin(), m_groups.end(), [](const CaptionRenderGroupEditor &a, const CaptionRenderGroupEditor &b) {
        return a.startWordIndex != b.startWordIndex ? a.startWordIndex < b.startWordIndex : a.endWordIndex < b.endWordIndex;
    });
    rebuildBoundaries();
    // An index equal to the word count is kept, because the edge after the last word counts too:
    // five words have edges 0 to 5.
    if (m_selectedNotchWordIndex && *m_selectedNotchWordIndex > m_words.size())
        m_selectedNotchWordIndex.reset();
    update();
}

void CaptionWindowBoundaryEditor::rebuildBoundaries()
{
    m_boundaries = boundariesFor(m_words.size(), m_groups);
}

// Makes one boundary for each pair of neighbouring groups, so three groups give two. Without words
// or with fewer than two groups there is nothing to drag and the list is empty.
QList<CaptionWindowBoundaryEditor::Boundary>
CaptionWindowBoundaryEditor::boundariesFor(qsizetype wordCount, const QList<CaptionRenderGroupEditor> &groups)
{
    QList<Boundary> boundaries;
    if (wordCount == 0 || groups.size() < 2)
        return boundaries;
    const qint64 last = wordCount - 1;
    for (qsizetype i = 1; i < groups.size(); ++i) {
        const CaptionRenderGroupEditor &previous = groups[i - 1];
        const CaptionRenderGroupEditor &next = groups[i];
        Boundary boundary;
        // The limits leave each neighbour at least one word. With six words in windows 0-2 and
        // 3-5, min is 1 (word 0 stays on the left), max is 5 (word 5 stays on the right) and
        // current is 3. Max is never taken below min and current is held between them, so the
        // range stays valid for std::clamp in snappedWordIndex even when the groups overlap.
        boundary.minWordIndex = std::min(std::max<qint64>(last, 1), std::max<qint64>(previous.startWordIndex + 1, 1));
        boundary.maxWordIndex =
            std::min(std::max(last, boundary.minWordIndex), std::max(next.endWordIndex, boundary.minWordIndex));
        boundary.currentWordIndex = std::min(boundary.maxWordIndex, std::max(next.startWordIndex, boundary.minWordIndex));
        boundary.previousIndex = i - 1;
        boundary.nextIndex = i;
        // Built from both neighbours, so the id changes as soon as either window is replaced by
        // another.
        boundary.id = uuidUpperText(previous.id) + QStringLiteral("->") + uuidUpperText(next.id);
        boundaries.append(boundary);
    }
    return boundaries;
}

// Finds the edge under the point, from 0 to the word count. The hit strip is 30 % of a slot but at
// least 8 wide, and is pushed inside the widget at both ends. At width 400 with four words, a slot
// is 100 and a strip 30: edge 1 covers 85 to 115 and edge 4 covers 370 to 400. Where strips
// overlap in narrow slots, the lower index wins.
std::optional<qint64> CaptionWindowBoundaryEditor::wordEdgeIndex(const QPointF &point) const
{
    if (m_words.isEmpty())
        return std::nullopt;
    const double slot = slotWidth();
    const double w = std::max(double(width()), 1.0);
    const double hitWidth = std::max(slot * 0.3, 8.0);
    for (qint64 i = 0; i <= m_words.size(); ++i) {
        const double x = std::min(std::max(0.0, w - hitWidth), std::max(0.0, slot * double(i) - hitWidth / 2));
        if (QRectF(x, 4, hitWidth, height() - 8).contains(point))
            return i;
    }
    return std::nullopt;
}

void CaptionWindowBoundaryEditor::drawWordEdges(QPainter &painter) const
{
    const double slot = slotWidth();
    const double w = std::max(double(width()), 1.0);
    const QColor accent = SystemColors::accent();
    for (qint64 i = 0; i <= m_words.size(); ++i) {
        const bool selected = m_selectedNotchWordIndex == i;
        const double barWidth = selected ? 2 : 1;
        // Centres the bar on the edge but keeps it inside the widget; otherwise half of the first
        // and last bars would be cut off.
        const double x = std::min(std::max(0.0, w - barWidth), std::max(0.0, slot * double(i) - barWidth / 2));
        const bool outer = i == 0 || i == m_words.size();
        painter.fillRect(QRectF(x, 4, barWidth, height() - 8),
                         selected ? CaptionEditorPainting::tint(accent, 0.7) : CaptionEditorPainting::tint(Qt::white, outer ? 0.18 : 0.08));
    }
}

// Both floors keep the result above zero, so callers can divide by it: a widget without width
// counts as 1 wide, and without words the single slot spans the whole width.
double CaptionWindowBoundaryEditor::slotWidth() const
{
    return std::max(double(width()), 1.0) / double(std::max<qsizetype>(m_words.size(), 1));
}

double CaptionWindowBoundaryEditor::boundaryX(const Boundary &boundary) const
{
    return std::min(std::max(double(width()), 1.0), std::max(0.0, slotWidth() * double(boundary.currentWordIndex)));
}

double CaptionWindowBoundaryEditor::notchHeight() const
{
    return std::max(28.0, height() - 10.0);
}

// Twice as wide as the painted notch and centred on it, so a press half a notch width beside it
// still takes hold.
QRectF CaptionWindowBoundaryEditor::notchHitRect(const Boundary &boundary) const
{
    const double h = notchHeight();
    return {boundaryX(boundary) - notchWidth, (height() - h) / 2, notchWidth * 2, h};
}

std::optional<qsizetype> CaptionWindowBoundaryEditor::boundaryIndex(const QPointF &point) const
{
    for (qsizetype i = 0; i < m_boundaries.size(); ++i)
        if (notchHitRect(m_boundaries[i]).contains(point))
            return i;
    return std::nullopt;
}

// QRectF::contains includes the borders, so a point exactly between two slots belongs to the left
// word, which is tested first.
std::optional<qint64> CaptionWindowBoundaryEditor::wordIndex(const QPointF &point) const
{
    const double slot = slotWidth();
    for (qsizetype i = 0; i < m_words.size(); ++i)
        if (QRectF(slot * double(i), 0, slot, height()).contains(point))
            return i;
    return std::nullopt;
}

qint64 CaptionWindowBoundaryEditor::snappedWordIndex(const Boundary &boundary, double x) const
{
    const double slot = slotWidth();
    if (!(slot > 0))
        return boundary.currentWordIndex;
    const double position = std::min(double(width()), std::max(0.0, x)) / slot;
    // Rounds to the nearest word edge, then applies the limits. With slots of 100, x = 260 gives
    // 2.6 and snaps to 3, while x = 240 snaps to 2; with a maxWordIndex of 2 both would give 2.
    return std::clamp<qint64>(qint64(std::round(position)), boundary.minWordIndex, boundary.maxWordIndex);
}

// Moves the split between two groups: the next one starts at the word and the previous one ends
// just before it, so 4 gives "ends at 3, starts at 4" with no gap or overlap. The standard look
// does nothing unless both groups exist; the plain look changes whichever does.
void CaptionWindowBoundaryEditor::applyBoundary(qsizetype index, qint64 requested)
{
    if (index < 0 || index >= m_boundaries.size())
        return;
    const Boundary &boundary = m_boundaries[index];
    const bool hasPrevious = boundary.previousIndex >= 0 && boundary.previousIndex < m_groups.size();
    const bool hasNext = boundary.nextIndex >= 0 && boundary.nextIndex < m_groups.size();
    if (m_look == Look::standard && (!hasPrevious || !hasNext))
        return;
    const qint64 v = std::min(boundary.maxWordIndex, std::max(boundary.minWordIndex, requested));
    if (hasNext)
        m_groups[boundary.nextIndex].startWordIndex = v;
    if (hasPrevious) {
        CaptionRenderGroupEditor &previous = m_groups[boundary.previousIndex];
        // The end is inclusive and never falls before the start, so the previous group keeps at
        // least one word.
        previous.endWordIndex = std::max(previous.startWordIndex, v - 1);
    }
}

void CaptionWindowBoundaryEditor::reportSelection(std::optional<qint64> index)
{
    if (onBoundarySelectionChange)
        onBoundarySelectionChange(index);
}

void CaptionWindowBoundaryEditor::updateHover(const QPointF &point)
{
    std::optional<qsizetype> boundary = boundaryIndex(point);
    if (m_look == Look::plain) {
        // Only the notches' cursor rectangles.
        setCursor(boundary ? Qt::SizeHorCursor : Qt::ArrowCursor);
        return;
    }
    // A notch lies on top of the word slots, so a word counts as hovered only where no notch is
    // hit.
    std::optional<qint64> word = boundary ? std::nullopt : wordIndex(point);
    setCursor(boundary ? Qt::SizeHorCursor : word ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Repaints only when the hovered item changes, not on every move event.
    if (boundary == m_hoveredBoundaryIndex && word == m_hoveredWordIndex)
        return;
    m_hoveredBoundaryIndex = boundary;
    m_hoveredWordIndex = word;
    update();
}

void CaptionWindowBoundaryEditor::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hoveredBoundaryIndex.reset();
    m_hoveredWordIndex.reset();
    setCursor(Qt::ArrowCursor);
    update();
}

// Notches are tested first because they overlap the words. m_selectedNotchWordIndex has to be read
// together with m_selectedBoundaryIndex: with a boundary selected it is that notch's position,
// without one it is a word in the standard look and an edge in the plain look.
void CaptionWindowBoundaryEditor::mousePressEvent(QMouseEvent *event)
{
    const QPointF point = event->position();
    if (const std::optional<qsizetype> notch = boundaryIndex(point)) {
        setFocus(Qt::MouseFocusReason);
        // Marks the start of a drag: mouseMoveEvent and mouseReleaseEvent act on the boundaries
        // only while this is set.
        m_activeBoundaryIndex = notch;
        m_selectedBoundaryIndex = notch;
        m_selectedNotchWordIndex = m_boundaries[*notch].currentWordIndex;
        reportSelection(m_selectedNotchWordIndex);
    } else if (m_look == Look::plain) {
        m_selectedBoundaryIndex.reset();
        m_selectedNotchWordIndex = wordEdgeIndex(point);
        reportSelection(m_selectedNotchWordIndex);
        update();
        // The base class ignores the press, which lets it travel on to the parent widget when no
        // edge was hit.
        if (!m_selectedNotchWordIndex)
            QWidget::mousePressEvent(event);
        return;
    } else if (const std::optional<qint64> word = wordIndex(point)) {
        setFocus(Qt::MouseFocusReason);
        m_selectedBoundaryIndex.reset();
        m_activeBoundaryIndex.reset();
        m_selectedNotchWordIndex = word;
        reportSelection(word);
    } else {
        m_activeBoundaryIndex.reset();
        m_selectedBoundaryIndex.reset();
        m_selectedNotchWordIndex.reset();
        reportSelection(std::nullopt);
        update();
        QWidget::mousePressEvent(event);
        return;
    }
    update();
}

void CaptionWindowBoundaryEditor::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_activeBoundaryIndex) {
        updateHover(event->position());
        QWidget::mouseMoveEvent(event);
        return;
    }
    // The windows may have changed under the press and taken its notch with them.
    if (*m_activeBoundaryIndex >= m_boundaries.size())
        return;
    Boundary &boundary = m_boundaries[*m_activeBoundaryIndex];
    const qint64 snapped = snappedWordIndex(boundary, event->position().x());
    // Within the same word edge nothing changes, so the groups are rewritten and repainted only
    // when the pointer crosses to another edge.
    if (snapped == boundary.currentWordIndex)
        return;
    boundary.currentWordIndex = snapped;
    // Changes this widget's own groups only. The owner hears nothing during the drag; the new
    // windows and the selection are reported on release.
    applyBoundary(*m_activeBoundaryIndex, snapped);
    m_selectedNotchWordIndex = snapped;
    update();
}

void CaptionWindowBoundaryEditor::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_activeBoundaryIndex) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Clears the drag before any callback runs, so code called from there does not find one still
    // going.
    const qsizetype active = *std::exchange(m_activeBoundaryIndex, std::nullopt);
    m_selectedBoundaryIndex = active;
    // The boundary list may have become shorter during the drag; an index past its end yields an
    // empty selection instead of an out-of-range read.
    m_selectedNotchWordIndex = active < m_boundaries.size() ? std::optional(m_boundaries[active].currentWordIndex)
                                                            : std::nullopt;
    reportSelection(m_selectedNotchWordIndex);
    // Copies: the owner may hand new windows back from inside the callbacks.
    const QList<CaptionRenderGroupEditor> groups = m_groups;
    const auto commit = onCommit;
    // The groups are handed over before the commit, so the owner already has the new windows when
    // it is told to commit. Both calls also happen after a press on a notch that was released
    // without moving.
    if (onGroupsChange)
        onGroupsChange(groups);
    if (commit)
        commit();
    update();
}

// Paints from back to front: background, window bands, word highlights, labels and finally the
// notches, which must stay visible above everything else.
void CaptionWindowBoundaryEditor::paintEvent(QPaintEvent *)
{
    if (m_look == Look::plain && m_words.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor label = palette().color(QPalette::WindowText);
    const QColor secondary = CaptionEditorPainting::tint(label, 0.6);
    const QColor accent = SystemColors::accent();
    CaptionEditorPainting::drawBackground(painter, QRectF(rect()), label);
    const double slot = slotWidth();
    const double h = height();
    if (!m_words.isEmpty()) {
        const qint64 last = m_words.size() - 1;
        const double band = std::max(16.0, h - 14);
        for (const CaptionRenderGroupEditor &group : m_groups) {
            // Indexes outside the word list are pulled back to it, so a stale group cannot paint
            // past the last slot. The end is inclusive, hence e + 1 below: with slots of 100,
            // words 1 to 2 give a band from 100 to 300.
            const qint64 s = std::clamp<qint64>(group.startWordIndex, 0, last);
            const qint64 e = std::clamp<qint64>(group.endWordIndex, s, last);
            CaptionEditorPainting::fillRounded(painter,
                                    QRectF(slot * double(s), (h - band) / 2,
                                           std::max(0.0, slot * double(e + 1) - slot * double(s)), band),
                                    8, CaptionEditorPainting::tint(accent, 0.16));
        }
    }
    if (m_look == Look::plain)
        drawWordEdges(painter);
    else if (m_hoveredWordIndex && m_hoveredWordIndex != m_selectedNotchWordIndex)
        CaptionEditorPainting::fillRounded(painter, QRectF(slot * double(*m_hoveredWordIndex), 0, slot, h), 6,
                                CaptionEditorPainting::tint(accent, 0.1));
    // With a boundary selected the index belongs to its notch, and filling the word slot of that
    // number would mark a word nobody picked.
    if (m_look == Look::standard && m_selectedNotchWordIndex && !m_selectedBoundaryIndex)
        CaptionEditorPainting::fillRounded(painter, QRectF(slot * double(*m_selectedNotchWordIndex), 0, slot, h), 6,
                                CaptionEditorPainting::tint(accent, 0.25));
    QFont wordFont = painter.font();
    wordFont.setPixelSize(int(wordLabelFontSize));
    wordFont.setWeight(QFont::DemiBold);
    QFont indexFont = painter.font();
    indexFont.setPixelSize(int(10));
    for (qsizetype i = 0; i < m_words.size(); ++i) {
        const QRectF cell(slot * double(i), 0, slot, h);
        // Set before the text is measured: painter.fontMetrics() describes the current font, and
        // the ellipsis would fall in the wrong place with the index font of the previous round.
        painter.setFont(wordFont);
        painter.setPen(label);
        // Both labels run from the top of their boxes, centred across the slot.
        const QRectF textRect = cell.adjusted(4, 16, -4, -16);
        painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop,
                         painter.fontMetrics().elidedText(m_words[i].text, Qt::ElideRight, int(std::max(0.0, textRect.width()))));
        painter.setFont(indexFont);
        painter.setPen(secondary);
        // Shown counting from 1, while every index in the code counts from 0.
        painter.drawText(QRectF(cell.left(), 2, slot, 12), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("#%1").arg(i + 1));
    }
    const double notchH = notchHeight();
    const double notchY = (h - notchH) / 2;
    for (qsizetype i = 0; i < m_boundaries.size(); ++i) {
        // An empty optional never equals an index, so without a drag or a selection no notch is
        // drawn as active.
        const bool active = m_activeBoundaryIndex == i || m_selectedBoundaryIndex == i;
        const bool hovered = !active && m_hoveredBoundaryIndex == i;
        const QRectF notch(boundaryX(m_boundaries[i]) - notchWidth / 2, notchY, notchWidth, notchH);
        CaptionEditorPainting::fillRounded(painter, notch, 6,
                                active ? CaptionEditorPainting::tint(accent, 0.26)
                                       : hovered ? CaptionEditorPainting::tint(accent, 0.16) : CaptionEditorPainting::tint(Qt::white, 0.08));
        // Leaves a grip 3 wide in the middle of the notch, whatever notchWidth is.
        const double inset = (notchWidth - 3) / 2;
        CaptionEditorPainting::fillRounded(painter, notch.adjusted(inset, 7, -inset, -7), 2,
                                active ? accent : hovered ? CaptionEditorPainting::tint(accent, 0.7) : CaptionEditorPainting::tint(Qt::white, 0.9));
    }
}

} // namespace quorvel
