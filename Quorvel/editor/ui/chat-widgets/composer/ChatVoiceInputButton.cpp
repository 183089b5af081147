#include "Quorvel/editor/ui/chat-widgets/composer/ChatVoiceInputButton.h"

#include "Quorvel/editor/ui/chat-widgets/composer/ChatComposerChrome.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/KitAnimation.h"
#include "shared/ui-kit/Spinner.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// The button's place in a row: as large as its ground, with the button kept over it.
class VoiceButtonPlace : public QWidget {
public:
    // The button becomes a sibling of its place, so the place's geometry is already in the
    // coordinates the button needs. The place holds it by QPointer and does not own it, so either
    // may be destroyed first.
    VoiceButtonPlace(ChatVoiceInputButton *button, QWidget *parent) : QWidget(parent), m_button(button)
    {
        setFixedSize(ChatComposerMetrics::voiceButtonSize, ChatComposerMetrics::voiceButtonSize);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_button->setParent(parent);
    }

protected:
    bool event(QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            if (m_button) {
                // Grows the place's rectangle by the room on each side: a place at (10, 10) sized
                // 26 by 26 puts the button at (8, 8) sized 30 by 30. Raising it keeps the overhang
                // above neighbouring widgets.
                const int room = ChatVoiceInputButton::growthRoom;
                m_button->setGeometry(geometry().adjusted(-room, -room, room, room));
                m_button->setVisible(isVisible());
                m_button->raise();
            }
            break;
        default:
            break;
        }
        return QWidget::event(event);
    }

private:
    QPointer<ChatVoiceInputButton> m_button;
};

} // namespace

ChatVoiceInputButton::ChatVoiceInputButton(std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent), m_action(std::move(action)),
      m_spinnerFrames(new FrameTicker(this, [this] { return m_isProcessing && isVisible(); })),
      m_motionFrames(new FrameTicker(this, [this] {
          return !m_recording.isSettled() || !m_processing.isSettled() || !m_scale.isSettled();
      }))
{
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
    // The flags equal their defaults here, so nothing eases; the call is made for the tooltip and
    // the accessible name.
    setFlags(false, false, false);
}

QSize ChatVoiceInputButton::sizeHint() const
{
    // 26 + 2 * 2 = 30. At 1.08 the ground is 28.08 across, 1.04 more on each side, which stays
    // within the 2 of room.
    const int side = ChatComposerMetrics::voiceButtonSize + 2 * growthRoom;
    return {side, side};
}

QRectF ChatVoiceInputButton::groundRect() const
{
    return QRectF(rect()).adjusted(growthRoom, growthRoom, -growthRoom, -growthRoom);
}

// The margin left for growth takes no clicks. The test uses the ground at rest, whatever the
// current scale.
bool ChatVoiceInputButton::hitButton(const QPoint &pos) const
{
    return groundRect().contains(pos);
}

QWidget *ChatVoiceInputButton::placeInRow()
{
    return new VoiceButtonPlace(this, parentWidget());
}

// The flags and the enabled state must be stored before targetScale and tooltipText are called,
// since both read them. Repeating the same flags starts no new ease and leaves a running one
// alone, because the scale's target already matches.
void ChatVoiceInputButton::setFlags(bool isRecording, bool isProcessing, bool isDisabled)
{
    const KitTiming ease{KitCurve::easeInOut, 0.15};
    const bool recordingChanged = isRecording != m_isRecording;
    const bool processingChanged = isProcessing != m_isProcessing;
    m_isRecording = isRecording;
    m_isProcessing = isProcessing;
    setEnabled(!isDisabled);
    if (m_tooltip)
        m_tooltip->setText(tooltipText());
    else
        m_tooltip = hoverTooltip(this, tooltipText());
    setAccessibleName(tooltipText());
    if (recordingChanged) {
        transition(m_recording, isRecording ? 1 : 0, ease);
        transition(m_scale, targetScale(), ease);
    } else if (m_scale.target() != targetScale()) {
        m_scale.set(targetScale()); // only a change of recording eases the size
    }
    if (processingChanged)
        transition(m_processing, isProcessing ? 1 : 0, ease);
    if (recordingChanged || processingChanged)
        m_motionFrames->kick();
    if (m_isProcessing)
        m_spinnerFrames->kick();
    update();
}

// Recording wins over disabled: a button that is both is drawn at 1.08, not 0.95.
double ChatVoiceInputButton::targetScale() const
{
    if (m_isRecording)
        return 1.08;
    return isEnabled() ? 1.0 : 0.95;
}

double ChatVoiceInputButton::scale() const
{
    return m_scale.value();
}

QString ChatVoiceInputButton::tooltipText() const
{
    if (m_isRecording)
        return QStringLiteral("Listening...");
    return m_isProcessing ? QStringLiteral("Processing...") : QStringLiteral("Voice input");
}

void ChatVoiceInputButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // Scaling between the two moves keeps the centre fixed, so the button grows evenly instead of
    // away from its top left corner.
    painter.translate(centre);
    painter.scale(scale(), scale());
    painter.translate(-centre);
    const QRectF ground = groundRect();
    const double recording = std::clamp(m_recording.value(), 0.0, 1.0);
    const double processing = std::clamp(m_processing.value(), 0.0, 1.0);
    // The grey ground stays underneath until the red one is fully opaque, so the change is a
    // cross-fade with no gap.
    if (recording < 1)
        ChatComposerActionShape::paintShape(painter, ground, SystemColors::gray(), false);
    if (recording > 0) {
        painter.setOpacity(recording);
        ChatComposerActionShape::paintShape(painter, ground, SystemColors::red(), true);
    }
    if (processing > 0) {
        painter.setOpacity(processing);
        paintSpinner(painter, QRectF(centre.x() - 7, centre.y() - 7, 14, 14), Qt::white, 1.5);
    }
    // The microphone has faded out completely by now, leaving only the spinner on the ground.
    if (processing >= 1)
        return;
    painter.setOpacity(1 - processing);
    QFont glyph = font();
    glyph.setPixelSize(16);
    glyph.setWeight(QFont::DemiBold);
    painter.setFont(glyph);
    // The ink's alpha runs from 235 at rest (255 * 0.92, rounded) to 255 while recording. The
    // glyph itself swaps at once, as it follows the flag and not the eased value.
    painter.setPen(QColor(255, 255, 255, int(std::lround(255 * (0.92 + 0.08 * recording)))));
    painter.drawText(QRectF(rect()), Qt::AlignCenter, symbolGlyph(m_isRecording ? QStringLiteral("mic.fill") : QStringLiteral("mic")));
}

HoverTooltipModifier *ChatVoiceInputButton::tooltip() const
{
    return m_tooltip;
}

} // namespace quorvel
