/*
 * Shows tooltips through an overlay laid over a container. A HoverTooltipModifier watches its
 * view's enter, leave and hide events, waits out the delay, publishes its text under its own id to
 * the nearest HoverTooltipLayer, and later withdraws it by that id. The layer keeps one entry per
 * id, whose presence value fades between 0 and 1; painting measures the views again, places the
 * bubbles and draws them. A withdrawn entry stays in the list until its fade is over, and the next
 * paint removes it.
 */
#include "shared/ui-kit/HoverTooltip.h"

#include "shared/ui-kit/KitShadow.h"
#include "shared/ui-kit/KitShapes.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quorvel {

namespace {

constexpr double kHoverMargin = 12;
constexpr double kHoverGap = 8;
const KitTiming kHoverFade{KitCurve::easeInOut, 0.12};

QFont bubbleFont()
{
    QFont font = QFont();
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    return font;
}

// The path of child indices from the top-level widget, so views sort in tree order.
QList<int> treePath(const QWidget *view)
{
    QList<int> path;
    // Child 2 of child 0 of the window gives [0, 2]. The lists compare element by element, so a
    // parent sorts before its descendants.
    for (const QWidget *widget = view; widget && widget->parentWidget(); widget = widget->parentWidget())
        path.prepend(int(widget->parentWidget()->children().indexOf(const_cast<QWidget *>(widget))));
    return path;
}

} // namespace

QSizeF TooltipBubble::size() const
{
    const QFontMetricsF metrics(bubbleFont());
    QSizeF text;
    // Wrapping here must match the flags in paint, or the text would not fit the measured box. The
    // padding of 8 and 4 a side turns a text of 100 by 15 into a bubble of 116 by 23.
    if (maxWidth) {
        text = metrics.boundingRect(QRectF(0, 0, *maxWidth, 1e6), Qt::AlignLeft | Qt::TextWordWrap, this->text).size();
    } else {
        text = metrics.boundingRect(QRectF(0, 0, 1e6, 1e6), Qt::AlignLeft, this->text).size();
    }
    return {text.width() + 16, text.height() + 8};
}

void TooltipBubble::paint(QPainter &painter, const QPointF &centre) const
{
    const QSizeF whole = size();
    QRectF body(QPointF(0, 0), whole);
    body.moveCenter(centre);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = roundedRectPath(body, 6);
    paintRoundedShadow(painter, body, 6, QColor(0, 0, 0, int(255 * 0.33 + 0.5)), 3, {0, 0});
    painter.fillPath(shape, QColor(0, 0, 0, int(255 * 0.85)));
    painter.setPen(QPen(QColor(255, 255, 255, int(255 * 0.12)), 0.5));
    painter.drawPath(shape);
    painter.setFont(bubbleFont());
    painter.setPen(Qt::white);
    const int flags = Qt::AlignLeft | Qt::AlignTop | (maxWidth ? Qt::TextWordWrap : 0);
    painter.drawText(body.adjusted(8, 4, -8, -4), flags, text);
    painter.restore();
}

HoverTooltipLayer::HoverTooltipLayer(QWidget *container, std::optional<double> narrowWrapWidth)
    : QWidget(container)
    , m_narrowWrapWidth(narrowWrapWidth)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(container->rect());
    // Lets the layer follow the container's size. The explicit show below matters because a child
    // added to a visible parent stays hidden until shown.
    container->installEventFilter(this);
    m_ticker = new FrameTicker(this, [this] { return animating(); });
    raise();
    show();
}

HoverTooltipLayer *HoverTooltipLayer::of(const QWidget *view)
{
    // Starts at the view's parent, as a layer is a direct child of the container it covers. A view
    // that is itself a container thus gets the layer of an outer one, not its own.
    for (const QWidget *widget = view ? view->parentWidget() : nullptr; widget; widget = widget->parentWidget()) {
        if (auto *layer = widget->findChild<HoverTooltipLayer *>(QString(), Qt::FindDirectChildrenOnly))
            return layer;
    }
    return nullptr;
}

QPointF HoverTooltipLayer::bubblePosition(const QRectF &anchor, const QSizeF &bubble, const QSizeF &container)
{
    const double W = container.width();
    const double H = container.height();
    const double hw = bubble.width() <= 1 ? 0.5 : bubble.width() / 2;
    const double hh = bubble.height() <= 1 ? 0.5 : bubble.height() / 2;

    const double lowestX = hw + kHoverMargin;
    const double highestX = W - hw - kHoverMargin;
    // In a container 400 wide, a bubble 100 wide may have its centre from 62 to 338, so an anchor
    // centred at 30 gives 62. In one 110 wide the limits cross (62 and 48) and the bubble is
    // centred at 55.
    const double x = lowestX <= highestX ? std::min(std::max(anchor.center().x(), lowestX), highestX) : W / 2;

    const double above = anchor.top() - hh - kHoverGap;
    const double topLimit = hh + kHoverMargin;
    const double bottomLimit = H - hh - kHoverMargin;
    double y;
    // With a container 300 high and a bubble 24 high, topLimit is 24. An anchor whose top is at
    // 100 gives 100 - 12 - 8 = 80, so the bubble goes above; one from 10 to 30 gives -10, so it
    // goes below, at 30 + 12 + 8 = 50.
    if (topLimit <= above) {
        y = std::min(above, bottomLimit);
    } else if (topLimit > bottomLimit) {
        y = H / 2;
    } else {
        y = std::max(std::min(anchor.bottom() + hh + kHoverGap, bottomLimit), topLimit);
    }
    return {x, y};
}

std::optional<double> HoverTooltipLayer::wrapWidth(std::optional<double> narrowWrapWidth, double containerWidth)
{
    // Takes off both edge margins (24) and the bubble's side padding (16): a narrow container 300
    // wide leaves 260 for the text. The floor of 60 applies to containers less than 100 wide.
    if (narrowWrapWidth && containerWidth < *narrowWrapWidth)
        return std::max(containerWidth - 24 - 16, 60.0);
    return std::nullopt;
}

void HoverTooltipLayer::publish(const QUuid &id, QWidget *view, const QString &text)
{
    // A known id keeps its entry, so publishing again during a fade-out turns the fade round from
    // its present value. The view must lie inside the container, since mapTo expects an ancestor.
    auto existing = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &entry) { return entry.id == id; });
    if (existing == m_entries.end()) {
        m_entries.append(Entry{id, view, text, {}, AnimatedValue(0), false});
        existing = std::prev(m_entries.end());
    }
    existing->text = text;
    existing->view = view;
    existing->lastAnchor = QRectF(view->mapTo(parentWidget(), QPoint(0, 0)), QSizeF(view->size()));
    existing->leaving = false;
    existing->presence.animateTo(1, kHoverFade);
    sortByViewOrder();
    raise();
    m_ticker->kick();
}

void HoverTooltipLayer::withdraw(const QUuid &id)
{
    for (Entry &entry : m_entries) {
        if (entry.id == id && !entry.leaving) {
            // The view may be on its way out: the bubble fades where it was last drawn.
            entry.leaving = true;
            entry.presence.animateTo(0, kHoverFade);
        }
    }
    m_ticker->kick();
}

void HoverTooltipLayer::sortByViewOrder()
{
    // Entries whose view is gone go last, and the stable sort keeps their order among themselves.
    std::stable_sort(m_entries.begin(), m_entries.end(), [](const Entry &a, const Entry &b) {
        if (!a.view || !b.view)
            return bool(a.view) && !b.view;
        return treePath(a.view) < treePath(b.view);
    });
}

bool HoverTooltipLayer::animating() const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [](const Entry &entry) { return !entry.presence.isSettled(); });
}

QList<HoverTooltipLayer::DrawnBubble> HoverTooltipLayer::drawnBubbles() const
{
    QList<DrawnBubble> bubbles;
    const QSizeF container(size());
    const auto wrap = wrapWidth(m_narrowWrapWidth, container.width());
    for (const Entry &entry : m_entries) {
        if (entry.leaving && entry.presence.isSettled())
            continue;
        const QRectF &anchor = entry.lastAnchor;
        const TooltipBubble bubble{entry.text, wrap};
        const QSizeF size = bubble.size();
        bubbles.append({entry.id, entry.text, anchor, bubblePosition(anchor, size, container), size});
    }
    return bubbles;
}

bool HoverTooltipLayer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void HoverTooltipLayer::paintEvent(QPaintEvent *)
{
    m_entries.removeIf([](const Entry &entry) { return entry.leaving && entry.presence.isSettled(); });
    for (Entry &entry : m_entries) {
        // Live views are measured again, so a bubble follows its view from frame to frame; a
        // leaving entry keeps its last place.
        if (entry.view && !entry.leaving)
            entry.lastAnchor = QRectF(entry.view->mapTo(parentWidget(), QPoint(0, 0)), QSizeF(entry.view->size()));
    }
    const QList<DrawnBubble> bubbles = drawnBubbles();
    if (bubbles.isEmpty())
        return;
    QPainter painter(this);
    const auto wrap = wrapWidth(m_narrowWrapWidth, width());
    for (const DrawnBubble &drawn : bubbles) {
        const auto entry = std::find_if(m_entries.cbegin(), m_entries.cend(), [&](const Entry &e) { return e.id == drawn.id; });
        const double presence = std::clamp(entry->presence.value(), 0.0, 1.0);
        painter.save();
        painter.setOpacity(presence);
        // Enters and leaves with a scale from 0.98 about its centre.
        const double scale = 0.98 + 0.02 * presence;
        painter.translate(drawn.centre);
        painter.scale(scale, scale);
        painter.translate(-drawn.centre);
        TooltipBubble{drawn.text, wrap}.paint(painter, drawn.centre);
        painter.restore();
    }
}

HoverTooltipModifier::HoverTooltipModifier(QWidget *view, QString text)
    : QObject(view)
    , m_view(view)
    , m_text(std::move(text))
    , m_tooltipID(QUuid::createUuid())
    , m_showTask(this)
{
    view->setAttribute(Qt::WA_Hover);
    view->installEventFilter(this);
}

HoverTooltipModifier::~HoverTooltipModifier()
{
    // The modifier is its view's child and can be destroyed along with it. Withdrawing needs the
    // id alone, and m_layer is null if the layer went first.
    m_showTask.cancel();
    if (m_visible && m_layer)
        m_layer->withdraw(m_tooltipID);
}

bool HoverTooltipModifier::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view) {
        switch (event->type()) {
        case QEvent::Enter:
            m_showTask.start(showDelay, [this] { setVisible(true); });
            break;
        case QEvent::Leave:
        case QEvent::Hide:
            // Both steps are needed: cancel stops a bubble still waiting out the 300 ms, and
            // setVisible(false) withdraws one already shown.
            m_showTask.cancel();
            setVisible(false);
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void HoverTooltipModifier::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    if (m_visible && m_layer)
        m_layer->publish(m_tooltipID, m_view, m_text);
}

void HoverTooltipModifier::setVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    if (visible) {
        // A view without a layer above it publishes to nobody.
        m_layer = HoverTooltipLayer::of(m_view);
        if (m_layer)
            m_layer->publish(m_tooltipID, m_view, m_text);
    } else if (m_layer) {
        // Goes to the layer found when the bubble was shown, even if the view has since moved
        // under another one.
        m_layer->withdraw(m_tooltipID);
    }
}

HoverTooltipModifier *hoverTooltip(QWidget *view, const QString &text)
{
    return new HoverTooltipModifier(view, text);
}

} // namespace quorvel
