/*
 * Draws soft shadows beneath the composer's dock and a fading border above it, on two see-through
 * layers that each cover the whole ground. An event filter on the ground, the composer and the
 * widgets between them refits and repaints the layers whenever one of them moves, resizes, shows
 * or hides. Neither layer stores the dock's place: each paint asks for it again, so a repaint is
 * enough to bring the drawing up to date.
 */
#include "Quorvel/editor/ui/chat-view/ChatModeOpenerComposerFrame.h"

#include "Quorvel/editor/ui/chat-view/ChatComposerInput.h"
#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/KitShadow.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

#include <functional>

namespace quorvel {

namespace {

// A layer over the whole ground that paints what `paint` draws and lets the pointer through.
class GroundLayer : public QWidget {
public:
    GroundLayer(QWidget *ground, std::function<void(QPainter &)> paint) : QWidget(ground), m_paint(std::move(paint))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        m_paint(painter);
    }

private:
    std::function<void(QPainter &)> m_paint;
};

} // namespace

ChatModeOpenerComposerFrame::ChatModeOpenerComposerFrame(ChatComposerInput *composer, QWidget *ground)
    : QObject(ground), m_composer(composer), m_ground(ground)
{
    m_shadows = new GroundLayer(ground, [this](QPainter &painter) {
        const QRectF dock = dockOnGround();
        if (dock.isEmpty())
            return;
        const QPainterPath shape = continuousRoundedRect(dock, cornerRadius);
        paintShapeShadow(painter, shape, QColor::fromRgbF(0, 0, 0, 0.45), 24, QPointF(0, 16));
        paintShapeShadow(painter, shape, QColor::fromRgbF(0, 0, 0, 0.22), 3, QPointF(0, 1));
    });
    m_border = new GroundLayer(ground, [this](QPainter &painter) {
        const QRectF dock = dockOnGround();
        if (dock.isEmpty())
            return;
        // Stroked inside the dock's edge: the line is centred on a shape inset by half its width.
        QLinearGradient fade(dock.topLeft(), dock.bottomLeft());
        fade.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.16));
        fade.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.05));
        painter.setPen(QPen(QBrush(fade), 1));
        painter.setBrush(Qt::NoBrush);
        // The radius shrinks by the same half unit, 18 to 17.5, to keep the inset corner in step
        // with the dock's.
        painter.drawPath(continuousRoundedRect(dock.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5));
    });
    m_shadows->setObjectName(QStringLiteral("chatModeOpenerComposerShadows"));
    m_border->setObjectName(QStringLiteral("chatModeOpenerComposerBorder"));
    // Shadows go beneath the ground's other children so the composer covers their middle; the
    // border goes on top so the dock can't hide it.
    m_shadows->lower();
    m_border->raise();
    ground->installEventFilter(this);
    // The composer moves with its column as well as by itself.
    for (QWidget *moving = composer; moving && moving != ground; moving = moving->parentWidget())
        moving->installEventFilter(this);
    follow();
}

QRectF ChatModeOpenerComposerFrame::dockOnGround() const
{
    // An empty rectangle tells both painters to draw nothing, so a hidden or destroyed composer
    // leaves no frame behind.
    if (!m_composer || !m_composer->isVisible())
        return {};
    const QRectF dock = m_composer->dockSlabRect();
    // mapTo needs the ground to be an ancestor of the composer.
    return dock.translated(QPointF(m_composer->mapTo(m_ground, QPoint(0, 0))));
}

bool ChatModeOpenerComposerFrame::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        // The layers aren't watched themselves, so resizing them here can't call back into follow.
        follow();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void ChatModeOpenerComposerFrame::follow()
{
    for (QWidget *layer : {m_shadows, m_border}) {
        layer->setGeometry(m_ground->rect());
        layer->update();
    }
    m_border->raise();
}

} // namespace quorvel
