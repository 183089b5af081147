#include "shared/ui-kit/Toasts.h"

#include "shared/ui-kit/AppButton.h"
#include "shared/ui-kit/KitShadow.h"
#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/ShadowUnderlay.h"
#include "shared/ui-kit/Surfaces.h"
#include "shared/ui-kit/Theme.h"
#include "shared/ui-kit/WrappingLabel.h"
#include "platform/foundation/Clock.h"

#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// The toast's soft shadow.
constexpr double kToastShadowBlur = 40;
constexpr double kToastShadowDrop = 18;

} // namespace

QString toastSymbol(ToastKind kind)
{
    switch (kind) {
    case ToastKind::info:
        return QStringLiteral("info.circle.fill");
    case ToastKind::success:
        return QStringLiteral("checkmark.circle.fill");
    case ToastKind::warning:
        return QStringLiteral("exclamationmark.triangle.fill");
    case ToastKind::error:
        return QStringLiteral("xmark.octagon.fill");
    }
    return QStringLiteral("info.circle.fill");
}

QRgb toastColour(ToastKind kind)
{
    switch (kind) {
    case ToastKind::info:
        return Theme::Colors::info;
    case ToastKind::success:
        return Theme::Colors::success;
    case ToastKind::warning:
        return Theme::Colors::warning;
    case ToastKind::error:
        return Theme::Colors::danger;
    }
    return Theme::Colors::info;
}

ToastCenter::ToastCenter(QObject *parent) : QObject(parent) {}

QUuid ToastCenter::showToast(ToastKind kind, const QString &title, const std::optional<QString> &message)
{
    const Toast toast{QUuid::createUuid(), kind, title, message};
    m_toasts.append(toast);
    emit toastsChanged();
    const QPointer<ToastCenter> self(this);
    Clock::shared()->scheduleAfter(lifetime, [self, id = toast.id] {
        if (self)
            QMetaObject::invokeMethod(self, [self, id] { if (self) self->dismissToast(id); }, Qt::QueuedConnection);
    });
    return toast.id;
}

void ToastCenter::dismissToast(const QUuid &id)
{
    if (m_toasts.removeIf([&](const Toast &toast) { return toast.id == id; }) > 0)
        emit toastsChanged();
}

ManagerToastView::ManagerToastView(Toast toast, std::function<void()> onClose, QWidget *parent)
    : QWidget(parent)
    , m_toast(std::move(toast))
{
    using namespace Theme;
    setFixedWidth(330);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(int(Spacing::md), int(Spacing::md), int(Spacing::md), int(Spacing::md));
    layout->setSpacing(int(Spacing::md));

    layout->addWidget(new IconChip(toastSymbol(m_toast.kind), QColor(toastColour(m_toast.kind)), 30), 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Both texts wrap to as many lines as they need, a word wider than the column (an address, a
    // library name with underscores) inside itself: nothing of either is ever cut.
    auto *title = new WrappingLabel(m_toast.title, Qt::PlainText);
    title->setFont(Theme::font(Fonts::subheadline));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(Colors::textPrimary).name()));
    texts->addWidget(title);
    if (m_toast.message) {
        auto *message = new WrappingLabel(*m_toast.message, Qt::PlainText);
        message->setFont(Theme::font(Fonts::caption));
        message->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(Colors::textTertiary).name()));
        texts->addWidget(message);
    }
    layout->addLayout(texts, 1);
    addMinimumSpace(layout, int(Spacing::md));
    layout->addWidget(new IconButton(QStringLiteral("xmark"), Colors::textSecondary, 24, false, std::move(onClose)), 0,
                      Qt::AlignVCenter);

    // The soft shadow falls past the toast, beside it, and fades with it; the overlay clips its
    // own children to the toasts, so it is cast in an ancestor with room.
    m_shadow = new ShadowUnderlay(
        this, [] { return shadowReach(kToastShadowBlur, {0, kToastShadowDrop}); },
        [this](QPainter &painter) {
            painter.setOpacity(std::clamp(m_appear.value(), 0.0, 1.0));
            paintRoundedShadow(painter, QRectF(rect()), Radius::lg, QColor(0, 0, 0, int(255 * 0.3 + 0.5)), kToastShadowBlur,
                               {0, kToastShadowDrop});
        },
        true);
    connect(this, &ManagerToastView::appearanceChanged, m_shadow, &ShadowUnderlay::refresh);

    m_frames.setInterval(16);
    connect(&m_frames, &QTimer::timeout, this, [this] {
        if (auto *fade = qobject_cast<QGraphicsOpacityEffect *>(graphicsEffect()))
            fade->setOpacity(std::clamp(m_appear.value(), 0.0, 1.0));
        if (m_appear.isSettled()) {
            m_frames.stop();
            // Shown: drawn directly again, without the effect's offscreen pass.
            if (!isLeaving())
                setGraphicsEffect(nullptr);
        }
        emit appearanceChanged();
    });
    transition(m_appear, 1, KitTiming::from(Motion::standard));
    startFrames();
}

// The fade: the whole toast, its texts and button too, through an opacity effect that follows
// the process clock frame by frame.
void ManagerToastView::startFrames()
{
    if (m_appear.isSettled()) {
        if (!isLeaving())
            setGraphicsEffect(nullptr);
        return;
    }
    auto *fade = qobject_cast<QGraphicsOpacityEffect *>(graphicsEffect());
    if (!fade) {
        fade = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(fade);
    }
    fade->setOpacity(std::clamp(m_appear.value(), 0.0, 1.0));
    m_frames.start();
}

void ManagerToastView::leave()
{
    if (isLeaving())
        return;
    transition(m_appear, 0, KitTiming::from(Theme::Motion::standard));
    startFrames();
}

double ManagerToastView::appearance() const { return m_appear.value(); }

void ManagerToastView::paintEvent(QPaintEvent *)
{
    using namespace Theme;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = roundedRectPath(frame, Radius::lg);
    painter.fillPath(shape, QColor(Colors::surfaceElevated));
    const QPainterPath stripe = roundedRectPath(QRectF(3, Spacing::md, 3, height() - 2 * Spacing::md), 2);
    painter.fillPath(stripe, QColor(toastColour(m_toast.kind)));
    painter.setPen(QPen(QColor(Colors::borderStrong), Layout::hairline));
    painter.drawPath(shape);
}

ToastOverlay::ToastOverlay(ToastCenter &center, QWidget *parent) : QWidget(parent), m_center(center)
{
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&m_center, &ToastCenter::toastsChanged, this, &ToastOverlay::rebuild);
    rebuild();
}

ManagerToastView *ToastOverlay::makeRow(const Toast &toast)
{
    ToastCenter *center = &m_center;
    const QUuid id = toast.id;
    auto *view = new ManagerToastView(toast, [center, id] {
        QMetaObject::invokeMethod(center, [center, id] { center->dismissToast(id); }, Qt::QueuedConnection);
    }, this);
    connect(view, &ManagerToastView::appearanceChanged, this, [this] {
        dropLeftRows(true);
        placeRows();
    });
    view->show();
    return view;
}

void ToastOverlay::rebuild()
{
    // The toasts still shown keep their views (and where their animation is); new ones are made
    // and go below; the ones no longer listed leave from where they are.
    QHash<QUuid, ManagerToastView *> current;
    for (ManagerToastView *row : std::as_const(m_rows))
        current.insert(row->toast().id, row);
    QList<ManagerToastView *> rows;
    for (const Toast &toast : m_center.toasts()) {
        ManagerToastView *view = current.take(toast.id);
        if (!view) {
            view = makeRow(toast);
            m_shown.append(view);
        }
        rows.append(view);
    }
    for (ManagerToastView *gone : std::as_const(current))
        gone->leave();
    m_rows = rows;
    dropLeftRows(false);
    // With no toasts the overlay lets every press through.
    setAttribute(Qt::WA_TransparentForMouseEvents, m_rows.isEmpty());
    placeRows();
}

void ToastOverlay::dropLeftRows(bool inFrame)
{
    for (qsizetype i = m_shown.size() - 1; i >= 0; --i) {
        if (!m_shown[i]->hasLeft())
            continue;
        ManagerToastView *left = m_shown.takeAt(i);
        // Inside the leaving view's own frame it cannot go yet.
        if (inFrame) {
            left->hide();
            left->deleteLater();
        } else {
            delete left;
        }
    }
}

// Bottom-up from the bottom-right corner, the newest lowest; a toast coming or going is pushed
// right by what it still lacks of being shown, out past the window's edge at the start, and takes
// only that share of its place in the stack, so the rows above move with the same motion.
void ToastOverlay::placeRows()
{
    const int inset = int(Theme::Spacing::xxl);
    const int gap = int(Theme::Spacing::sm);
    int bottom = height() - inset;
    for (qsizetype i = m_shown.size() - 1; i >= 0; --i) {
        ManagerToastView *row = m_shown[i];
        const int rowWidth = row->width();
        const int rowHeight = row->hasHeightForWidth() ? row->heightForWidth(rowWidth) : row->sizeHint().height();
        const double shown = std::clamp(row->appearance(), 0.0, 1.0);
        const int slide = int(std::lround((1 - shown) * (rowWidth + inset)));
        row->setGeometry(width() - inset - rowWidth + slide, bottom - rowHeight, rowWidth, rowHeight);
        bottom -= int(std::lround(shown * (rowHeight + gap)));
    }
    updateMask();
}

bool ToastOverlay::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // The rows move after a resize or a new layout pass: the mask follows them.
    if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
        placeRows();
    return handled;
}

void ToastOverlay::updateMask()
{
    QRegion area;
    for (const ManagerToastView *row : std::as_const(m_shown))
        area += row->geometry();
    // An empty region clears the mask; then the overlay holds no toasts and lets presses through.
    if (area.isEmpty())
        clearMask();
    else
        setMask(area);
}

} // namespace quorvel
