/*
 * Builds a dimming layer with a centred card and drives its visibility from one animated number,
 * m_presence, which runs from 0 to 1 on arrival and back to 0 on leave(). The constructor and
 * leave() set the target, call applyPresence() once for the first frame and kick the frame ticker,
 * which then calls applyPresence() again. The target doubles as state: isLeaving() is simply a
 * target of 0. Once the value settles there, the overlay hides and deletes itself, so owners must
 * not keep a plain pointer to it after leave().
 */
#include "Quorvel/editor/ui/project-picker/RestoreProgressOverlay.h"

#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/LineCappedLabel.h"
#include "Quorvel/editor/ui/project-picker/ProjectPickerPainting.h"
#include "shared/ui-kit/KitShadow.h"
#include "shared/ui-kit/SpinnerView.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

using namespace PickerPainting;

namespace {

// The spinner, tinted cyan and a tenth larger than the platform's, on a cyan disc.
class SpinnerDisc : public QWidget {
public:
    explicit SpinnerDisc(QWidget *parent = nullptr) : QWidget(parent)
    {
        // The size is fixed first because the centring below reads width() and height(); a spinner
        // 35 wide would sit at (54 - 35) / 2 = 9.
        setFixedSize(54, 54);
        auto *spinner = new SpinnerView(35, cyan(), this);
        spinner->move((width() - spinner->width()) / 2, (height() - spinner->height()) / 2);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(cyan(0.18));
        painter.drawEllipse(QRectF(rect()));
    }
};

// "Cancel download": the title on a faint capsule with a faint outline, 12 and 7 around it.
class CapsuleButton : public QAbstractButton {
public:
    CapsuleButton(const QString &title, std::function<void()> action, QWidget *parent = nullptr) : QAbstractButton(parent)
    {
        setText(title);
        setFont(pickerFont(12, QFont::DemiBold));
        // Needs the text and font set above, since sizeHint() measures both. A title 100 wide and
        // 15 high gives a button of 124 by 29.
        setFixedSize(sizeHint());
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 24, metrics.height() + 14};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Inset by half the pen's width, so the 1-point outline stays inside the widget instead of
        // being cut at its edge.
        const QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath capsule;
        capsule.addRoundedRect(body, body.height() / 2, body.height() / 2);
        painter.fillPath(capsule, white(0.14));
        painter.setPen(QPen(white(0.22), 1));
        painter.drawPath(capsule);
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

QLabel *centredLabel(const QString &text, double size, QFont::Weight weight, const QColor &color)
{
    QLabel *label = pickerLabel(text, size, weight, color);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

RestoreProgressOverlay::RestoreProgressOverlay(const QString &projectName, std::function<void()> onCancel, QWidget *parent)
    : QWidget(parent), m_card(new QWidget), m_opacity(new QGraphicsOpacityEffect(this))
{
    setObjectName(QStringLiteral("restoreProgressCard"));
    auto *centre = new QVBoxLayout(this);
    centre->setAlignment(Qt::AlignCenter);
    m_card->setFixedWidth(cardWidth);
    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(14);
    column->addWidget(new SpinnerDisc, 0, Qt::AlignHCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(centredLabel(QStringLiteral("Opening Project Backup"), 15, QFont::DemiBold, Qt::white));
    // One line: a long name ends in "…" inside the card.
    m_name = new LineCappedLabel(projectName, 1);
    m_name->setFont(pickerFont(13, QFont::Medium));
    setLabelColor(m_name, white(0.85));
    m_name->setAlignment(Qt::AlignCenter);
    m_name->setObjectName(QStringLiteral("restoreProjectName"));
    texts->addWidget(m_name);
    texts->addWidget(centredLabel(QStringLiteral("Downloading backup and restoring local files..."), 12, QFont::Normal, white(0.6)));
    column->addLayout(texts);
    // A click only reports to onCancel; the card stays until leave() is called. The isLeaving()
    // test is still needed because leave() blocks the mouse but not a key press on a focused
    // button.
    auto *cancel = new CapsuleButton(QStringLiteral("Cancel download"), [this, onCancel = std::move(onCancel)] {
        if (!isLeaving())
            onCancel();
    });
    cancel->setObjectName(QStringLiteral("cancelRestoreButton"));
    column->addWidget(cancel, 0, Qt::AlignHCenter);
    centre->addWidget(m_card);

    m_opacity->setOpacity(0);
    setGraphicsEffect(m_opacity);
    m_frames = new FrameTicker(this, [this] { return applyPresence(); });
    // The target must become 1 before the first applyPresence(): a value settled at 0 reads as a
    // finished fade-out, and the overlay would hide and delete itself.
    transition(m_presence, 1, presenceTiming());
    applyPresence();
    m_frames->kick();
}

void RestoreProgressOverlay::setProjectName(const QString &name) { m_name->setFullText(name); }

void RestoreProgressOverlay::leave()
{
    // A repeated call must not start the fade-out again.
    if (isLeaving())
        return;
    setAttribute(Qt::WA_TransparentForMouseEvents);
    transition(m_presence, 0, presenceTiming());
    applyPresence();
    m_frames->kick();
}

// Copies the animated value to the opacity effect and tells the ticker whether the value is still
// moving. It also ends the overlay's life when a fade-out has settled.
bool RestoreProgressOverlay::applyPresence()
{
    const double shown = std::clamp(m_presence.value(), 0.0, 1.0);
    m_opacity->setOpacity(shown);
    // An enabled effect makes Qt render the whole overlay through an off-screen pixmap, so at full
    // opacity it is switched off and the widgets paint directly.
    m_opacity->setEnabled(shown < 1);
    const bool moving = !m_presence.isSettled();
    if (!moving && isLeaving()) {
        hide();
        // Deferred because this can run inside the callback of m_frames, which is created with the
        // overlay as its owner; deleting at once would pull both away under the running call.
        deleteLater();
    }
    return moving;
}

void RestoreProgressOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), black(0.38));
    // m_card is a plain widget that paints no background. The overlay draws the card's body at the
    // child's geometry, and Qt then paints the labels and button on top.
    const QRectF body = QRectF(m_card->geometry());
    QPainterPath card;
    card.addPath(continuousRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), cardRadius));
    // The card's soft shadow: black at 35 %, blurred over 22 points, 10 below.
    paintShapeShadow(painter, card, black(0.35), 22, QPointF(0, 10));
    // The fill goes over the shadow and the outline comes last, otherwise the fill would cover the
    // inner half of the line.
    painter.fillPath(card, QColor::fromRgbF(0.12f, 0.14f, 0.20f, 0.96f));
    painter.setPen(QPen(white(0.12), 1));
    painter.drawPath(card);
}

} // namespace quorvel
