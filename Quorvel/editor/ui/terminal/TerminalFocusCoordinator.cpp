#include "Quorvel/editor/ui/terminal/TerminalFocusCoordinator.h"

#include "platform/terminal/widget/TerminalWidget.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/TextStyles.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace quorvel {

TerminalFocusCoordinator::TerminalFocusCoordinator(QObject *parent) : QObject(parent) {}

TerminalFocusCoordinator::~TerminalFocusCoordinator()
{
    if (m_monitoring && qApp)
        qApp->removeEventFilter(this);
}

void TerminalFocusCoordinator::registerView(TerminalWidget *view)
{
    const bool known = std::any_of(m_terminalViews.begin(), m_terminalViews.end(),
                                   [view](const QPointer<TerminalWidget> &each) { return each == view; });
    if (!known)
        m_terminalViews.append(view);
    if (!m_monitoring) {
        qApp->installEventFilter(this);
        m_monitoring = true;
    }
}

void TerminalFocusCoordinator::stop()
{
    if (m_monitoring) {
        qApp->removeEventFilter(this);
        m_monitoring = false;
    }
    m_terminalViews.clear();
    m_focusedTerminalView = nullptr;
    setFocused(false);
}

bool TerminalFocusCoordinator::eventFilter(QObject *watched, QEvent *event)
{
    // A press reaches the window first and is then handed to the widget under it (and maybe its
    // parents); watching the window sees each click once, before any widget takes the keyboard.
    if (event->type() == QEvent::MouseButtonPress && watched->isWindowType()) {
        auto *window = static_cast<QWindow *>(watched);
        QWidget *topLevel = nullptr;
        for (QWidget *candidate : QApplication::topLevelWidgets()) {
            if (candidate->windowHandle() == window) {
                topLevel = candidate;
                break;
            }
        }
        handleMouseDown(topLevel, static_cast<QMouseEvent *>(event)->position().toPoint());
    }
    return false; // the click always goes on to its target
}

void TerminalFocusCoordinator::handleMouseDown(QWidget *window, const QPoint &windowPoint)
{
    if (!window) {
        m_focusedTerminalView = nullptr;
        setFocused(false);
        return;
    }
    TerminalWidget *found = hitTerminalView(window, windowPoint);
    m_focusedTerminalView = found;
    setFocused(found != nullptr);
    if (found) {
        if (window->focusWidget() != found)
            found->setFocus(Qt::MouseFocusReason);
        return;
    }
    if (QWidget *responder = window->focusWidget())
        responder->clearFocus();
}

TerminalWidget *TerminalFocusCoordinator::hitTerminalView(QWidget *window, const QPoint &windowPoint) const
{
    // All tabs' terminals lie stacked in one place; only a shown one can be the one clicked.
    for (const QPointer<TerminalWidget> &view : m_terminalViews) {
        if (view && view->isVisible() && view->window() == window && view->rect().contains(view->mapFrom(window, windowPoint)))
            return view;
    }
    return nullptr;
}

bool TerminalFocusCoordinator::forwardAction(Action action, QWidget *window)
{
    if (!window)
        return false;
    if (auto *responder = qobject_cast<TerminalWidget *>(window->focusWidget())) {
        send(action, responder);
        return true;
    }
    if (!m_isFocused)
        return false;
    TerminalWidget *view = m_focusedTerminalView;
    if (!view || view->window() != window)
        return false;
    if (window->focusWidget() != view)
        view->setFocus(Qt::OtherFocusReason);
    send(action, view);
    return true;
}

void TerminalFocusCoordinator::send(Action action, TerminalWidget *view)
{
    action == Action::copy ? view->copy() : view->paste();
}

void TerminalFocusCoordinator::setFocused(bool focused)
{
    if (m_isFocused == focused)
        return;
    m_isFocused = focused;
    emit isFocusedChanged(focused);
}

TerminalFocusIndicator::TerminalFocusIndicator(TerminalFocusCoordinator &coordinator, QWidget *parent) : QWidget(parent)
{
    QFont font = this->font();
    setFontPixelSize(font, 10);
    setFont(font);
    setContentsMargins(8, 0, 0, 0);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_fade.setDuration(fadeMilliseconds);
    m_fade.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) { paintMark(value.value<QColor>()); });
    connect(&coordinator, &TerminalFocusCoordinator::isFocusedChanged, this, &TerminalFocusIndicator::indicate);
    // The first look is shown at once; only later changes fade.
    m_filled = coordinator.isFocused();
    paintMark(m_filled ? SystemColors::accent() : SystemColors::secondaryText());
    setToolTip(m_filled ? QStringLiteral("Terminal has keyboard focus") : QStringLiteral("Click terminal to focus keyboard input"));
}

// The symbol stands on the text's line as a glyph of the 10-point font would: a keyboard about
// as tall as the font's capitals and half as wide again.
QSizeF TerminalFocusIndicator::symbolSize() const
{
    const qreal height = std::max<qreal>(6, QFontMetricsF(font()).capHeight() + 1);
    return {std::round(height * 1.5), std::round(height)};
}

QSize TerminalFocusIndicator::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const QSizeF symbol = symbolSize();
    return {int(symbol.width()) + margins.left() + margins.right(),
            int(std::ceil(QFontMetricsF(font()).height())) + margins.top() + margins.bottom()};
}

void TerminalFocusIndicator::paintEvent(QPaintEvent *)
{
    const QSizeF size = symbolSize();
    const QRectF area = contentsRect();
    const QRectF body(QPointF(area.left(), std::round(area.center().y() - size.height() / 2)), size);
    // Keys: two rows of four, then the space bar, on a grid of a sixth of the body's height (the
    // body is nine such squares wide).
    const qreal unit = size.height() / 6;
    QPainterPath keys;
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 4; ++column)
            keys.addRect(QRectF(body.left() + unit * (1 + 2 * column), body.top() + unit * (1 + 1.5 * row), unit, unit));
    }
    keys.addRect(QRectF(body.left() + body.width() * 0.3, body.top() + unit * 4.2, body.width() * 0.4, unit * 0.9));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = unit * 1.2;
    if (m_filled) {
        // The filled body with its keys cut out of it.
        QPainterPath filled;
        filled.setFillRule(Qt::OddEvenFill);
        filled.addRoundedRect(body, radius, radius);
        filled.addPath(keys);
        painter.fillPath(filled, m_markColour);
        return;
    }
    painter.setPen(QPen(m_markColour, 1));
    painter.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(keys, m_markColour);
}

void TerminalFocusIndicator::indicate(bool focused)
{
    setToolTip(focused ? QStringLiteral("Terminal has keyboard focus") : QStringLiteral("Click terminal to focus keyboard input"));
    m_filled = focused;
    // A change during a fade starts from the colour shown, so the mark never jumps.
    m_fade.stop();
    m_fade.setStartValue(m_markColour);
    m_fade.setEndValue(focused ? SystemColors::accent() : SystemColors::secondaryText());
    m_fade.start();
    update();
}

void TerminalFocusIndicator::paintMark(const QColor &colour)
{
    m_markColour = colour;
    update();
}

} // namespace quorvel
