/*
 * Dims the parent widget and centres a panel with a spinner and a line of progress text over it; a
 * separate function shows a failed render as an alert. No layout manages the overlay, so place()
 * refits it at construction, after each text change and whenever the parent resizes.
 */
#include "Quorvel/editor/ui/editor-page/EditorRenderingOverlay.h"

#include "Quorvel/editor/ui/chat-view/RoundedFillSurface.h"
#include "shared/runtimes/UserFacingErrorMessages.h"
#include "shared/ui-kit/TextStyles.h"
#include "shared/ui-kit/SpinnerView.h"
#include "shared/ui-kit/Theme.h"
#include "shared/ui-kit/PlainTextAlert.h"

#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvel {

namespace {
constexpr int kPanelPadding = 32;
constexpr int kPanelSpacing = 16;
constexpr double kPanelRadius = 16;
const QColor kPanelBackground = QColor::fromRgbF(0.1f, 0.11f, 0.13f);
} // namespace

EditorRenderingOverlay::EditorRenderingOverlay(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("EditorRenderingOverlay"));
    // Its own rounded fill, so the dimming shows at its corners.
    m_panel = new RoundedFillSurface(kPanelBackground, kPanelRadius, this);
    m_panel->setObjectName(QStringLiteral("EditorRenderingPanel"));
    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(kPanelPadding, kPanelPadding, kPanelPadding, kPanelPadding);
    column->setSpacing(kPanelSpacing);
    auto *spinner = new SpinnerView(21, Qt::white, m_panel); // the indicator at 1.5 times its size
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    m_text = new QLabel(defaultText, m_panel);
    // Any markup in a progress text is shown as typed instead of being interpreted.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setFont(textStyleFont(m_text->font(), TextStyle::headline));
    m_text->setStyleSheet(QStringLiteral("color: white;"));
    m_text->setAlignment(Qt::AlignCenter);
    column->addWidget(m_text, 0, Qt::AlignHCenter);
    // A child gets no event when its parent resizes, so the overlay watches the parent. This call
    // needs a parent that is not null, despite the default QWidget allows.
    parent->installEventFilter(this);
    place();
}

void EditorRenderingOverlay::setProgressText(const QString &text)
{
    m_text->setText(text.isEmpty() ? defaultText : text);
    // The panel's size follows its label, so a new text can need a new centred position.
    place();
}

QString EditorRenderingOverlay::shownText() const
{
    return m_text->text();
}

QRect EditorRenderingOverlay::panelRect() const
{
    return m_panel->geometry();
}

void EditorRenderingOverlay::place()
{
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    // In an 800 by 600 overlay, a panel of 200 by 140 lands at (300, 230). Bounding it by the
    // overlay's size keeps it inside a small window.
    const QSize panel = m_panel->sizeHint().boundedTo(size());
    m_panel->setGeometry(QRect(QPoint((width() - panel.width()) / 2, (height() - panel.height()) / 2), panel));
}

bool EditorRenderingOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    // The resize is only observed, not consumed, so the parent still handles it.
    return QWidget::eventFilter(watched, event);
}

void EditorRenderingOverlay::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.6));
}

QMessageBox *presentRenderErrorAlert(const QString &error, std::function<void()> onDismiss, QWidget *parent)
{
    auto *alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Render Error"),
                                  userFacingMessage(error, UserFacingErrorCategory::render), QMessageBox::Ok, parent);
    showAsPlainText(*alert);
    // The alert deletes itself once closed, so a caller that keeps the returned pointer needs a
    // guarded one.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    // This runs however the alert is closed, and the result code is ignored. An empty callback is
    // allowed.
    QObject::connect(alert, &QMessageBox::finished, alert, [onDismiss = std::move(onDismiss)](int) {
        if (onDismiss)
            onDismiss();
    });
    // Returns at once instead of blocking, so the caller receives the alert while it is still on
    // screen.
    alert->open();
    return alert;
}

} // namespace quorvel
