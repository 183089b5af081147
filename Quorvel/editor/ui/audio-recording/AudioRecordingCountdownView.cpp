/*
 * Runs the count-in as a coroutine tied to the view's visibility. Each show event cancels a count
 * still running and starts a new one from 3; hiding, Cancel and destruction stop it. The token in
 * m_countdownTask is the view's only handle on that coroutine and is empty while no count runs.
 * setCountdown passes each value to the number transition, whose frames paintEvent draws in the
 * rectangle resizeEvent worked out.
 */
#include "Quorvel/editor/ui/audio-recording/AudioRecordingCountdownView.h"

#include "platform/foundation/CancelledError.h"
#include "platform/foundation/Sleep.h"
#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/KitAnimation.h"
#include "shared/ui-kit/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>

namespace quorvel {

namespace {

const QColor kSystemRed(255, 69, 58);

// "Cancel" on the system red at 80 %, with a rounded rectangle of radius 8.
class CountdownCancelButton : public QAbstractButton {
public:
    explicit CountdownCancelButton(QWidget *parent) : QAbstractButton(parent)
    {
        setText(QStringLiteral("Cancel"));
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font16());
        // With the text centred, this leaves 24 at each side and 12 above and below it.
        return {metrics.horizontalAdvance(text()) + 48, metrics.height() + 24};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addPath(continuousRoundedRect(QRectF(rect()), 8));
        QColor fill = kSystemRed;
        fill.setAlphaF(0.8f);
        painter.fillPath(shape, fill);
        painter.setPen(Qt::white);
        painter.setFont(font16());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    static QFont font16() { return Theme::font(Theme::FontToken{16, QFont::Medium}); }
};

} // namespace

AudioRecordingCountdownView::AudioRecordingCountdownView(std::function<void()> onComplete, std::function<void()> onCancel,
                                                         QWidget *parent)
    : QWidget(parent), m_onComplete(std::move(onComplete)), m_onCancel(std::move(onCancel))
{
    setAttribute(Qt::WA_TranslucentBackground);
    // The condition holds while a number is still rolling in; setCountdown kicks the ticker when a
    // new roll starts.
    m_numberFrames = new FrameTicker(this, [this] { return !m_number.isSettled(); });
    m_number.setLook(numberLook());
    m_cancelButton = new CountdownCancelButton(this);
    connect(m_cancelButton, &QAbstractButton::clicked, this, [this] {
        // Stopped before the callback, so a cancelled count can no longer reach onComplete.
        stopCountdown();
        if (m_onCancel)
            m_onCancel();
    });
}

AudioRecordingCountdownView::~AudioRecordingCountdownView()
{
    stopCountdown();
}

QString AudioRecordingCountdownView::countdownText() const
{
    return m_countdown >= 1 ? QString::number(m_countdown) : QStringLiteral("REC");
}

NumericTextTransition::Look AudioRecordingCountdownView::numberLook() const
{
    // Uses the same limit as countdownText, so "REC" and the red always come together.
    return {countdownText(), numberFont(), m_countdown >= 1 ? QColor(Qt::white) : kSystemRed};
}

void AudioRecordingCountdownView::setCountdown(int value)
{
    m_countdown = value;
    if (m_number.setLook(numberLook()))
        m_numberFrames->kick();
    update();
}

void AudioRecordingCountdownView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A view can be shown again without a hide that ended the last count. Without this call, two
    // coroutines would set the number side by side.
    stopCountdown();
    setCountdown(3);
    const CancellationToken cancellation;
    // Stored before the coroutine starts, because a QCoro task runs at once up to its first
    // suspension. The copy kept here and the one passed on must stand for the same cancellation.
    m_countdownTask = cancellation;
    (void)runCountdown(cancellation);
}

void AudioRecordingCountdownView::hideEvent(QHideEvent *event)
{
    stopCountdown();
    QWidget::hideEvent(event);
}

void AudioRecordingCountdownView::stopCountdown()
{
    // The reset makes a second call do nothing, as when Cancel is followed by hiding and then
    // destruction.
    if (m_countdownTask) {
        m_countdownTask->cancel();
        m_countdownTask.reset();
    }
}

// 3, 2, 1 for a second each, "REC" for 0.3 s: 3.3 s from appearing to onComplete.
QCoro::Task<> AudioRecordingCountdownView::runCountdown(CancellationToken cancellation)
{
    // The coroutine frame can outlive the widget, so after each wait this pointer is tested before
    // a member is touched.
    const QPointer<AudioRecordingCountdownView> self(this);
    try {
        // showEvent has already set 3, so each pass waits first and then shows the next value: 2
        // after 1 s, 1 after 2 s, "REC" after 3 s.
        for (int next : {2, 1, 0}) {
            QCoro::Task<> second = sleep(std::chrono::seconds(1), cancellation);
            co_await std::move(second);
            if (!self || cancellation.isCancelled())
                co_return;
            setCountdown(next);
        }
        QCoro::Task<> showingRec = sleep(std::chrono::milliseconds(300), cancellation);
        co_await std::move(showingRec);
    } catch (const CancelledError &) {
        // Being cancelled is a normal end of the count and calls neither callback.
        co_return;
    }
    if (!self || cancellation.isCancelled())
        co_return;
    // Cleared before the callback, so that hiding the view from inside onComplete finds no count
    // to cancel. No member is used after the callback returns.
    m_countdownTask.reset();
    if (m_onComplete)
        m_onComplete();
}

QFont AudioRecordingCountdownView::numberFont()
{
    return Theme::font(Theme::FontToken{120, QFont::Bold});
}

// The number above the Cancel button (spacing 24), centred, lifted by 15 pt of padding below.
void AudioRecordingCountdownView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const QFontMetrics metrics(numberFont());
    const QSize button = m_cancelButton->sizeHint();
    // Centres number, gap and button in the height less 15. With a height of 600, a number of 140
    // and a button of 44, top is (600 - 15 - 208) / 2 = 188.
    const int top = (height() - 15 - (metrics.height() + 24 + button.height())) / 2;
    m_numberRect = QRect(20, top, std::max(0, width() - 40), metrics.height());
    // QRect::bottom() is the last row inside the rectangle, one less than top plus height, hence
    // the + 1 before the gap of 24.
    m_cancelButton->setGeometry((width() - button.width()) / 2, m_numberRect.bottom() + 1 + 24, button.width(),
                                button.height());
}

void AudioRecordingCountdownView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Black at about half opacity dims what lies behind; the translucent background attribute set
    // in the constructor lets it show through.
    painter.fillRect(rect(), QColor(0, 0, 0, 128));
    m_number.paint(painter, m_numberRect);
}

} // namespace quorvel
