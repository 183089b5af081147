#include "Quorvel/editor/ui/chat-widgets/composer/ChatVoiceInputButton.h"

#include "Quorvel/editor/ui/chat-widgets/composer/ChatComposerChrome.h"
#include "shared/ui-kit/KitAnimation.h"
#include "shared/ui-kit/Spinner.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"

#include <QPainter>

namespace quorvel {

ChatVoiceInputButton::ChatVoiceInputButton(std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent), m_action(std::move(action)),
      m_spinnerFrames(new FrameTicker(this, [this] { return m_isProcessing && isVisible(); }))
{
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_AlwaysShowToolTips);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
    setFlags(false, false, false);
}

QSize ChatVoiceInputButton::sizeHint() const
{
    return {ChatComposerMetrics::voiceButtonSize, ChatComposerMetrics::voiceButtonSize};
}

void ChatVoiceInputButton::setFlags(bool isRecording, bool isProcessing, bool isDisabled)
{
    m_isRecording = isRecording;
    m_isProcessing = isProcessing;
    setEnabled(!isDisabled);
    setToolTip(tooltipText());
    setAccessibleName(tooltipText());
    if (m_isProcessing)
        m_spinnerFrames->kick();
    update();
}

double ChatVoiceInputButton::scale() const
{
    if (m_isRecording)
        return 1.08;
    return isEnabled() ? 1.0 : 0.95;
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
    painter.translate(centre);
    painter.scale(scale(), scale());
    painter.translate(-centre);
    // Grown by 1.08 the ground stays inside the widget's 26 points: it is drawn inset a little.
    const QRectF ground = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (m_isRecording)
        ChatComposerActionShape::paintShape(painter, ground, SystemColors::red(), true);
    else
        ChatComposerActionShape::paintShape(painter, ground, SystemColors::gray(), false);
    if (m_isProcessing) {
        paintSpinner(painter, QRectF(centre.x() - 7, centre.y() - 7, 14, 14), Qt::white, 1.5);
        return;
    }
    QFont glyph = font();
    glyph.setPixelSize(16);
    glyph.setWeight(QFont::DemiBold);
    painter.setFont(glyph);
    painter.setPen(m_isRecording ? QColor(Qt::white) : QColor(255, 255, 255, int(255 * 0.92)));
    painter.drawText(QRectF(rect()), Qt::AlignCenter, symbolGlyph(m_isRecording ? QStringLiteral("mic.fill") : QStringLiteral("mic")));
}

} // namespace quorvel
