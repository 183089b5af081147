/*
 * Draws one thread tab and its round close button, and keeps hover, fade and spinner animation
 * running only while needed. New state enters through setState, which remeasures the tab if its
 * title or busy flag changed, then refreshes the close button and repaints. All conditions for
 * showing that button meet in updateCloseButton, so code that changes one of them has to call it
 * afterwards. The tab handles hover and its context menu itself, and reports a close through a
 * callback.
 */
#include "Quorvel/editor/ui/chat-widgets/strip/ChatThreadTab.h"

#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/KitAnimation.h"
#include "shared/ui-kit/Spinner.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

namespace C = SystemColors;

constexpr int tabInsetX = 10;
constexpr int tabInsetY = 5;
constexpr int spinnerSide = 10;
constexpr int tabSpacing = 4;
constexpr int closeSide = 14;
constexpr int closeInset = 6;
constexpr double tabCornerRadius = 7;

} // namespace

CloseButtonWithHover::CloseButtonWithHover(QWidget *parent)
    : QAbstractButton(parent), m_hoverFrames(new FrameTicker(this, [this] { return stepFrames(); }))
{
    setFixedSize(closeSide, closeSide);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Close"));
}

// Fades by moving m_presence between 0 and 1. Showing makes the widget visible before the fade
// starts, while hiding leaves it visible until stepFrames finds the fade settled.
void CloseButtonWithHover::setShown(bool shown, bool animated)
{
    // This comes before the early return, so the hover is cleared even when the button already
    // counts as not shown.
    if (!shown)
        setHovered(false, false);
    // m_isShown is empty until the first call, and an empty optional equals neither true nor
    // false, so the first call always gets past this test.
    if (m_isShown == shown) {
        if (shown)
            show();
        return;
    }
    // This asks whether the optional holds a value, not whether that value is false. The first
    // call therefore jumps to its end state without a fade.
    const bool first = !m_isShown;
    m_isShown = shown;
    setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    if (first || !animated)
        m_presence.set(shown ? 1.0 : 0.0);
    else
        transition(m_presence, shown ? 1.0 : 0.0, KitTiming{KitCurve::easeInOut, 0.12});
    if (shown)
        show();
    m_hoverFrames->kick();
    // Run once directly, so that a button hidden without animation, whose presence is already
    // settled at 0, hides now and not on a later frame.
    stepFrames();
}

// Returns true while another frame is needed. The comparison with false is also untrue for an
// empty m_isShown, so a button that was never given a state is not hidden here.
bool CloseButtonWithHover::stepFrames()
{
    if (m_isShown == false && m_presence.isSettled() && !isHidden())
        hide();
    return !m_hover.isSettled() || !m_presence.isSettled();
}

void CloseButtonWithHover::setHovered(bool hovered, bool animated)
{
    if (hovered == m_isButtonHovered)
        return;
    m_isButtonHovered = hovered;
    if (animated) {
        transition(m_hover, hovered ? 1.0 : 0.0, KitTiming{KitCurve::easeInOut, 0.1});
        m_hoverFrames->kick();
    } else {
        m_hover.set(hovered ? 1.0 : 0.0);
    }
    update();
}

void CloseButtonWithHover::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    setHovered(true, true);
}

void CloseButtonWithHover::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    setHovered(false, true);
}

namespace {

// Blends each channel, alpha included, linearly from rest to hovered. For the circle, alpha runs
// from 0.25 to 0.7, so at t = 0.5 it is 0.475.
QColor between(const QColor &rest, const QColor &hovered, double t)
{
    const auto lerp = [t](float a, float b) { return float(a + (b - a) * t); };
    return QColor::fromRgbF(lerp(rest.redF(), hovered.redF()), lerp(rest.greenF(), hovered.greenF()),
                            lerp(rest.blueF(), hovered.blueF()), lerp(rest.alphaF(), hovered.alphaF()));
}

} // namespace

void CloseButtonWithHover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(std::clamp(m_presence.value(), 0.0, 1.0));
    const double t = std::clamp(m_hover.value(), 0.0, 1.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(between(C::withOpacity(C::gray(), 0.25), C::withOpacity(C::red(), 0.7), t));
    painter.drawEllipse(QRectF(rect()));
    QFont glyph = font();
    glyph.setPixelSize(8);
    glyph.setBold(true);
    painter.setFont(glyph);
    painter.setPen(between(C::secondaryText(), QColor(Qt::white), t));
    painter.drawText(QRectF(rect()), Qt::AlignCenter, symbolGlyph(QStringLiteral("xmark")));
}

// The spinner's ticker asks for frames only while the tab is busy and visible, and so stops by
// itself; setState and showEvent have to start it again.
ChatThreadTab::ChatThreadTab(QWidget *parent)
    : QWidget(parent), m_close(new CloseButtonWithHover(this)),
      m_spinnerFrames(new FrameTicker(this, [this] { return m_state.isThreadBusy && isVisible(); }))
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    m_close->hide();
    // Measured here because setState returns early for a state equal to the default one, which
    // would leave sizeHint without a value.
    m_sizeHint = measuredSize();
    connect(m_close, &QAbstractButton::clicked, this, [this] {
        if (onClose)
            onClose();
    });
}

QFont ChatThreadTab::titleFont(bool semibold) const
{
    QFont title = font();
    title.setPixelSize(12);
    title.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    return title;
}

QSize ChatThreadTab::sizeHint() const
{
    return m_sizeHint;
}

// A title 80.3 wide takes 81 + 1 = 82, giving a tab 20 + 82 = 102 wide, or 102 + 10 + 4 = 116 when
// busy. A busy tab without a title is 20 + 10 = 30, with no gap after the spinner. Titles are
// capped at maximumTitleWidth and elided when drawn.
QSize ChatThreadTab::measuredSize() const
{
    // The semibold title sizes the tab whether it is active or not.
    const QFontMetricsF metrics(titleFont(true));
    // Rounded up, so the title drawn at its fractional width is never cut by a pixel.
    // An empty title takes no room: the tab is its insets (and the spinner).
    const int titleWidth =
        m_state.title.isEmpty() ? 0 : std::min(int(std::ceil(metrics.horizontalAdvance(m_state.title))) + 1, maximumTitleWidth);
    int width = tabInsetX * 2 + titleWidth;
    if (m_state.isThreadBusy)
        width += spinnerSide + (m_state.title.isEmpty() ? 0 : tabSpacing);
    const int height = std::max(int(std::ceil(metrics.height())), m_state.isThreadBusy ? spinnerSide : 0) + tabInsetY * 2;
    return {width, height};
}

void ChatThreadTab::setState(const ChatThreadTabState &state)
{
    if (state == m_state)
        return;
    // Only the title and the busy flag enter measuredSize, so other changes, such as becoming
    // active, skip the measuring and the relayout.
    const bool sizeChanged = state.title != m_state.title || state.isThreadBusy != m_state.isThreadBusy;
    // The hover ends when a reorder starts and is not restored when it finishes; the next enter
    // event sets it again.
    if (state.isReorderActive && !m_state.isReorderActive)
        m_isHovered = false;
    m_state = state;
    setToolTip(QString());
    setAccessibleName(m_state.title);
    if (sizeChanged) {
        m_sizeHint = measuredSize(); // measured once per title, not on every layout of the bar
        updateGeometry();
    }
    if (m_state.isThreadBusy)
        m_spinnerFrames->kick();
    updateCloseButton();
    update();
}

// Tells whether the state permits a close button, whatever the hover. The widget itself always
// exists, which lets updateCloseButton fade it out through m_close after this has turned null.
CloseButtonWithHover *ChatThreadTab::closeButton() const
{
    return m_state.isOnlyThread || m_state.isThreadBusy ? nullptr : m_close;
}

void ChatThreadTab::setDrawnEmpty(bool empty)
{
    if (m_isDrawnEmpty == empty)
        return;
    m_isDrawnEmpty = empty;
    updateCloseButton();
    update();
}

// A floating tab lets mouse events through, so the tabs it covers go on receiving them.
void ChatThreadTab::setFloating(bool floating)
{
    m_isFloating = floating;
    setAttribute(Qt::WA_TransparentForMouseEvents, floating);
    update();
}

// Also puts the button at the right edge, centred in height, which is why resizeEvent calls it. On
// a tab 102 wide the button starts at 102 - 6 - 14 = 82.
void ChatThreadTab::updateCloseButton()
{
    const bool visible = closeButton() && m_isHovered && !m_state.isReorderActive && !m_isDrawnEmpty && !m_isFloating;
    m_close->setShown(visible);
    m_close->move(width() - closeInset - closeSide, (height() - closeSide) / 2);
}

void ChatThreadTab::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_isHovered = !m_state.isReorderActive;
    updateCloseButton();
    update();
}

void ChatThreadTab::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_isHovered = false;
    updateCloseButton();
    update();
}

void ChatThreadTab::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateCloseButton();
}

void ChatThreadTab::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_state.isThreadBusy)
        m_spinnerFrames->kick();
}

void ChatThreadTab::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A hidden tab comes back unhovered, its close button away.
    m_isHovered = false;
    updateCloseButton();
}

void ChatThreadTab::contextMenuEvent(QContextMenuEvent *event)
{
    if (!fillMenu)
        return;
    QMenu menu;
    fillMenu(menu);
    // The menu stays empty when the thread has left the inputs, and then nothing pops up.
    if (!menu.isEmpty())
        menu.exec(event->globalPos());
}

// The reverse of measuredSize: a busy tab 116 wide leaves 116 - 24 - 10 = 82 for its title. A busy
// tab 30 wide without a title would give -4, hence the floor at 0.
double ChatThreadTab::titleWidth() const
{
    const double leading = tabInsetX + (m_state.isThreadBusy ? spinnerSide + tabSpacing : 0);
    return std::max(0.0, std::min<double>(maximumTitleWidth, width() - leading - tabInsetX));
}

QString ChatThreadTab::shownTitle() const
{
    return QFontMetricsF(titleFont(m_state.isActive)).elidedText(m_state.title, Qt::ElideRight, titleWidth());
}

void ChatThreadTab::paintEvent(QPaintEvent *)
{
    if (m_isDrawnEmpty)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The plate fills the tab's whole rectangle; only the floating copy's 1.5-point outline is
    // drawn inside it, so that the widget's edge does not cut the line. The floating copy's plate
    // is as translucent as a tab's: the tabs it passes over show through it.
    const QPainterPath shape = continuousRoundedRect(QRectF(rect()), tabCornerRadius);
    // The first match wins: active, then unseen, then hover. An unseen tab under the pointer thus
    // keeps its 0.22 grey.
    QColor fill = C::withOpacity(C::gray(), 0.06);
    if (m_state.isActive)
        fill = C::withOpacity(C::accent(), 0.15);
    else if (m_state.isUnseen)
        fill = C::withOpacity(C::gray(), 0.22);
    else if (!m_state.isReorderActive && m_isHovered)
        fill = C::withOpacity(C::gray(), 0.12);
    painter.fillPath(shape, fill);
    if (m_isFloating) {
        painter.setPen(QPen(C::accent(), 1.5));
        // Inset by half the 1.5 pen, so the line's outer edge falls on the widget's edge.
        painter.drawPath(continuousRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), tabCornerRadius));
    }

    double x = tabInsetX;
    if (m_state.isThreadBusy) {
        paintSpinner(painter, QRectF(x, (height() - spinnerSide) / 2.0, spinnerSide, spinnerSide), C::secondaryText(), 1.2);
        x += spinnerSide + tabSpacing;
    }
    painter.setFont(titleFont(m_state.isActive));
    painter.setPen(m_state.isActive || m_state.isUnseen ? C::primaryText() : C::secondaryText());
    painter.drawText(QRectF(x, 0, titleWidth(), height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownTitle());
}

} // namespace quorvel
