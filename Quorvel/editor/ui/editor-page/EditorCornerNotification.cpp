/*
 * Turns the view model's upload and export states into two text cards and keeps them current.
 * Every signal and both close buttons lead to refresh(), which recomputes both texts from the
 * model; no copy of the state is kept here. An empty text is what hides a card, so the text
 * methods also decide visibility.
 */
#include "Quorvel/editor/ui/editor-page/EditorCornerNotification.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/services/progress/ExportProgressTracker.h"
#include "Quorvel/editor/services/progress/UploadProgressTracker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// Builds one card and hands its label and close button back through the reference parameters. The
// parent owns the card, and the card owns both controls.
QWidget *notificationCard(QWidget *parent, QLabel *&label, QAbstractButton *&close)
{
    auto *card = new QWidget(parent);
    card->setObjectName(QStringLiteral("CornerNotificationCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#CornerNotificationCard { background: rgb(30, 32, 38); border-radius: 10px; "
                                       "border: 1px solid rgba(255,255,255,0.09); }"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 10, 8, 10);
    label = new QLabel(card);
    // Without this a label guesses the format, and a status text that looks like markup would be
    // rendered as such.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.9);"));
    row->addWidget(label, 1);
    auto *button = new QToolButton(card);
    button->setText(QStringLiteral("✕"));
    button->setAutoRaise(true);
    button->setAccessibleName(QStringLiteral("Dismiss"));
    row->addWidget(button, 0, Qt::AlignTop);
    close = button;
    return card;
}

// Appends the percentage when the tracker has one: "Uploading" with "40%" becomes "Uploading ·
// 40%". Without one the text comes back as it was.
QString withPercent(QString text, const CornerNotificationProgressProviding &progress)
{
    if (const std::optional<QString> percent = progress.progressPercentText())
        text += QStringLiteral(" · ") + *percent;
    return text;
}

} // namespace

EditorCornerNotification::EditorCornerNotification(ProjectViewModel &model, QWidget *parent)
    : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("EditorCornerNotification"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_uploadCard = notificationCard(this, m_uploadLabel, m_uploadClose);
    m_exportCard = notificationCard(this, m_exportLabel, m_exportClose);
    column->addWidget(m_uploadCard);
    column->addWidget(m_exportCard);
    setFixedWidth(cardWidth);
    connect(m_uploadClose, &QAbstractButton::clicked, this, [this] {
        m_model.assets().uploadNotifications().dismissUploadNotification();
        // Refreshed directly, so the card follows the dismissal without relying on a signal from
        // the model.
        refresh();
    });
    connect(m_exportClose, &QAbstractButton::clicked, this, [this] {
        // Until the next export starts.
        m_model.videoExport().setExportNotificationDismissed(true);
        refresh();
    });
    connect(&m_model, &ProjectViewModel::uploadNotificationChanged, this, &EditorCornerNotification::refresh);
    connect(&m_model, &ProjectViewModel::exportNotificationChanged, this, &EditorCornerNotification::refresh);
    connect(&m_model.assets().globalUploadProgress(), &CornerNotificationProgressProviding::changed, this,
            &EditorCornerNotification::refresh);
    connect(&m_model.videoExport().progress(), &CornerNotificationProgressProviding::changed, this,
            &EditorCornerNotification::refresh);
    refresh();
}

QString EditorCornerNotification::uploadText() const
{
    const std::optional<UploadNotificationState> &state = m_model.assets().uploadNotifications().uploadNotification();
    if (!state)
        return {};
    QString text = state->statusText;
    if (!state->assets.isEmpty()) {
        // With three assets of which two are ready this adds " · 2 of 3 ready"; an empty list adds
        // nothing, which avoids "0 of 0".
        const auto ready = std::count_if(state->assets.begin(), state->assets.end(),
                                         [](const UploadNotificationAssetStatus &asset) { return asset.isReady; });
        text += QStringLiteral(" · %1 of %2 ready").arg(ready).arg(state->assets.size());
    }
    if (state->hasLargeFiles)
        text += QStringLiteral(" · large files take longer");
    // A finished upload drops the percentage, as its progress no longer tells anything.
    return state->isComplete ? text : withPercent(text, m_model.assets().globalUploadProgress());
}

QString EditorCornerNotification::exportText() const
{
    const std::optional<ExportNotificationState> &state = m_model.videoExport().exportNotification();
    if (!state || m_model.videoExport().isExportNotificationDismissed())
        return {};
    QString text = state->isComplete ? state->statusText
                                     : withPercent(state->statusText, m_model.videoExport().progress());
    if (state->hasSignificantHEVCWarning)
        text += QStringLiteral(" · HEVC sources make this export about three times longer");
    return text;
}

// Computes both texts before touching a widget, then hides the whole notification when both are
// empty. The signal comes last, after the labels and the size are settled, because the page
// measures the notification when it receives it.
void EditorCornerNotification::refresh()
{
    const QString upload = uploadText();
    const QString exporting = exportText();
    m_uploadLabel->setText(upload);
    m_exportLabel->setText(exporting);
    m_uploadCard->setVisible(!upload.isEmpty());
    m_exportCard->setVisible(!exporting.isEmpty());
    setVisible(!upload.isEmpty() || !exporting.isEmpty());
    adjustSize();
    emit layoutChanged();
}

} // namespace quorvel
