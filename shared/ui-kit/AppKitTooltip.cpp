/*
 * Shows one shared tooltip bubble near a point, after a delay and with a fade. show() queues
 * present(), which builds or reuses the window, sizes and places it, and starts the frame timer
 * that copies the alpha to the window. hide() fades it out and then deletes it. The two delayed
 * jobs work on the same window, so each step first cancels the job that would undo it.
 */
#include "shared/ui-kit/AppKitTooltip.h"

#include "shared/ui-kit/KitShadow.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace quorvel {

namespace {

constexpr int kEdgeMargin = 12;
constexpr int kGap = 8;
// Used both ways. hide() deletes the window after fadeDuration, so a longer fade needs that raised
// too, or the bubble vanishes midway.
const KitTiming kFade{KitCurve::easeInOut, 0.12};

// The window's own shadow round the plate: no window manager here gives a tooltip window one.
const QColor kShadowColour(0, 0, 0, int(255 * 0.35));
constexpr double kShadowRadius = 6;
constexpr QPointF kShadowOffset(0, 2);

// Painting, layout, sizing and placing all use these margins; they have to agree for the plate to
// sit exactly over its shadow.
QMargins shadowMargins() { return shadowReach(kShadowRadius, kShadowOffset); }

// The bubble window: the plate inset by the shadow's reach, the shadow painted beneath it.
class TooltipWindow : public QWidget {
public:
    // Input passes through, so a bubble under the pointer does not take events from the widget
    // below it.
    TooltipWindow()
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintRoundedShadow(painter, QRectF(rect().marginsRemoved(shadowMargins())), 6, kShadowColour, kShadowRadius,
                           kShadowOffset);
    }
};

} // namespace

TooltipContentView::TooltipContentView(QWidget *parent) : QWidget(parent), m_label(new QLabel(this))
{
    // Plain text shows any markup in the string literally.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setTextInteractionFlags(Qt::NoTextInteraction);
    QFont font = m_label->font();
    font.setPixelSize(12);
    m_label->setFont(font);
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    m_label->setPalette(palette);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(m_label);
}

void TooltipContentView::setText(const QString &text)
{
    m_label->setText(text);
    m_label->adjustSize();
    updateGeometry();
}

QString TooltipContentView::text() const
{
    return m_label->text();
}

QSize TooltipContentView::labelSize() const
{
    return m_label->sizeHint();
}

// The 16 and 8 are the layout's margins, 8 on the left and right and 4 above and below, and must
// change with them. A label of 90 by 15 gives 106 by 23.
QSize TooltipContentView::fittingSize() const
{
    return labelSize() + QSize(16, 8);
}

void TooltipContentView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    // Inset by half the 0.5 pen, so the outline is not cut off at the widget's edge.
    plate.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 6, 6);
    painter.fillPath(plate, QColor(0, 0, 0, int(255 * 0.85)));
    painter.setPen(QPen(QColor(255, 255, 255, int(255 * 0.12)), 0.5));
    painter.drawPath(plate);
}

AppKitTooltip &AppKitTooltip::shared()
{
    // Lives as long as the process; never released.
    static AppKitTooltip *instance = new AppKitTooltip;
    return *instance;
}

AppKitTooltip::AppKitTooltip() : m_showWorkItem(this), m_release(this)
{
    m_frames.setInterval(16);
    connect(&m_frames, &QTimer::timeout, this, [this] {
        // The opacity is written before the settled test, so the final value reaches the window
        // before the timer stops.
        if (m_window)
            m_window->setWindowOpacity(m_alpha.value());
        if (m_alpha.isSettled())
            m_frames.stop();
    });
}

// For a 100 by 24 plate at (500, 300) on a large screen this gives (450, 268). At y = 20 the top
// would be -12, above the margin of 12, so the plate goes below the point, to y = 28.
QPoint AppKitTooltip::placement(QPoint point, QSize window, QRect visible)
{
    // Screen coordinates grow downwards here: "above the point" is a smaller y.
    int x = point.x() - window.width() / 2;
    x = std::max(x, visible.left() + kEdgeMargin);
    // Uses left plus width because QRect::right() is one less. This clamp comes last, so it
    // decides when the plate is too wide for both margins.
    x = std::min(x, visible.left() + visible.width() - window.width() - kEdgeMargin);
    int y = point.y() - kGap - window.height();
    if (y < visible.top() + kEdgeMargin)
        y = point.y() + kGap;
    y = std::min(y, visible.top() + visible.height() - kEdgeMargin - window.height());
    return {x, y};
}

void AppKitTooltip::show(const QString &text, QWidget *anchor, QPoint point)
{
    m_showWorkItem.cancel();
    if (m_currentText == text && m_window && m_window->isVisible()) {
        // Follows the pointer at once, without delay or fade.
        place(anchor, point);
        return;
    }
    // The anchor may be destroyed during the delay; the QPointer then turns null and place() falls
    // back to the primary screen.
    m_showWorkItem.start(showDelay, [this, text, anchor = QPointer<QWidget>(anchor), point] { present(text, anchor, point); });
}

void AppKitTooltip::present(const QString &text, QPointer<QWidget> anchor, QPoint point)
{
    m_currentText = text;
    // A release still pending from hide() would otherwise delete the window shown here.
    m_release.cancel();
    if (!m_window) {
        auto *window = new TooltipWindow;
        window->setAttribute(Qt::WA_TranslucentBackground);
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        window->setAttribute(Qt::WA_TransparentForMouseEvents);
        window->setFocusPolicy(Qt::NoFocus);
        window->setGeometry(0, 0, 100, 30);
        auto *layout = new QHBoxLayout(window);
        layout->setContentsMargins(shadowMargins());
        m_content = new TooltipContentView(window);
        layout->addWidget(m_content);
        m_window = window;
    }
    m_content->setText(text);
    // The size has to be set before place(), which centres the plate by it.
    m_window->resize(m_content->fittingSize().grownBy(shadowMargins()));
    place(anchor, point);
    m_alpha.set(0);
    // Made transparent before it is shown, so no frame appears at full opacity.
    m_window->setWindowOpacity(0);
    m_window->show();
    m_alpha.animateTo(1, kFade);
    m_frames.start();
}

void AppKitTooltip::hide()
{
    m_showWorkItem.cancel();
    // Forgetting the text makes a show() during the fade go through present() again; otherwise it
    // would merely move a bubble that is disappearing.
    m_currentText.reset();
    if (!m_window)
        return;
    m_alpha.animateTo(0, kFade);
    m_frames.start();
    m_release.start(fadeDuration, [this] {
        // The next show builds a fresh window.
        if (m_window)
            m_window->deleteLater();
        m_window = nullptr;
        // The content is a child of the window and is deleted with it, so both pointers are
        // cleared together.
        m_content = nullptr;
    });
}

void AppKitTooltip::place(QWidget *anchor, QPoint point)
{
    if (!m_window)
        return;
    QScreen *screen = anchor && anchor->window()->windowHandle() ? anchor->window()->windowHandle()->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The plate, not its shadow, keeps the margins from the screen's edges and the gap to the point.
    const QMargins shadow = shadowMargins();
    // placement() works on the plate alone, and the margins then shift the window back. With
    // margins of, say, 6 left and 4 top, a plate at (450, 268) puts the window at (444, 264).
    m_window->move(placement(point, m_window->size().shrunkBy(shadow), screen->availableGeometry()) -
                   QPoint(shadow.left(), shadow.top()));
}

} // namespace quorvel
