#include "Quorvel/editor/ui/chrome/ProjectCloudSyncToolbarButton.h"

#include "Quorvel/editor/ui/chrome/ProjectToolbarModel.h"
#include "Quorvel/editor/ui/chrome/ToastView.h"

#include "shared/ui-kit/Spinner.h"
#include "shared/ui-kit/HoverTooltip.h"

#include <QPainter>

#include <numbers>

namespace quorvel {

namespace {

// The framework's default ease-in-out, with which the toast comes and goes.
constexpr KitTiming kToastAppearance{KitCurve::easeInOut, 0.35};
constexpr KitTiming kToastRemoval{KitCurve::easeInOut, 0.2};
// Below the button, clear of the toolbar it sits in.
constexpr int kToastGap = 8;

} // namespace

ProjectCloudSyncToolbarButton::ProjectCloudSyncToolbarButton(ProjectToolbarModel &projectViewModel, QWidget *parent)
    : ToolbarIconButton(QStringLiteral("icloud.and.arrow.up"), {true, 28}, parent)
    , m_projectViewModel(&projectViewModel)
{
    setAccessibleName(QStringLiteral("Sync to Cloud"));
    hoverTooltip(this, QStringLiteral("Sync to Cloud"));
    m_spinnerFrames.setInterval(16);
    connect(&m_spinnerFrames, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::clicked, this, &ProjectCloudSyncToolbarButton::startCloudSync);
    connect(&projectViewModel, &ProjectToolbarModel::changed, this, &ProjectCloudSyncToolbarButton::refresh);
    refresh();
}

ProjectCloudSyncToolbarButton::~ProjectCloudSyncToolbarButton()
{
    // The toast lives in the window, beside the button: it goes with the button.
    delete m_toastView.data();
}

bool ProjectCloudSyncToolbarButton::isSyncDisabled() const
{
    if (!m_projectViewModel || !m_projectViewModel->currentProject())
        return true;
    return m_projectViewModel->isCreatingBackup() || m_projectViewModel->isRestoringBackup();
}

bool ProjectCloudSyncToolbarButton::showsSpinner() const
{
    return m_projectViewModel && m_projectViewModel->isCreatingBackup();
}

void ProjectCloudSyncToolbarButton::refresh()
{
    setEnabled(!isSyncDisabled());
    if (showsSpinner())
        m_spinnerFrames.start();
    else
        m_spinnerFrames.stop();
    update();
}

void ProjectCloudSyncToolbarButton::startCloudSync()
{
    const std::optional<Project> project = m_projectViewModel ? m_projectViewModel->currentProject() : std::nullopt;
    if (!project)
        return;
    // Taken now: the toast names this project even if another one opens while the sync runs.
    (void)runCloudSync(project->id, project->draft.displayName());
}

QCoro::Task<> ProjectCloudSyncToolbarButton::runCloudSync(QUuid projectID, QString displayName)
{
    QPointer<ProjectCloudSyncToolbarButton> self(this);
    QPointer<ProjectToolbarModel> model = m_projectViewModel;
    auto sync = model->syncProjectToCloud(projectID, displayName, QString::fromLatin1(cloudBranch));
    const bool synced = co_await std::move(sync);
    if (!self)
        co_return;
    if (synced)
        self->presentCloudBackupToast(QStringLiteral("Synced ") + displayName, QStringLiteral("checkmark.icloud.fill"));
    else
        self->presentCloudBackupToast(QStringLiteral("Could not sync ") + displayName,
                                      QStringLiteral("exclamationmark.triangle.fill"));
}

void ProjectCloudSyncToolbarButton::presentCloudBackupToast(const QString &message, const QString &iconSystemName)
{
    cancelCloudBackupToastHideTask();
    m_cloudBackupToastMessage = message;
    m_cloudBackupToastIconSystemName = iconSystemName;
    m_showCloudBackupToast = true;
    showToastView();
    // Restarted by every result: the newest toast stays its full 2.2 s, and a cancelled wait
    // does nothing.
    m_cloudBackupToastHideTask.start(toastDuration, [this] {
        m_showCloudBackupToast = false;
        hideToastView();
        m_cloudBackupToastMessage.reset();
        m_cloudBackupToastIconSystemName.reset();
    });
}

void ProjectCloudSyncToolbarButton::cancelCloudBackupToastHideTask() { m_cloudBackupToastHideTask.cancel(); }

void ProjectCloudSyncToolbarButton::showToastView()
{
    delete m_toastView.data();
    QWidget *host = window();
    if (!host || host == this || !m_cloudBackupToastMessage)
        return;
    m_toastView = new ToastView(*m_cloudBackupToastMessage, m_cloudBackupToastIconSystemName, nullptr, host);
    host->removeEventFilter(this);
    host->installEventFilter(this);
    placeToastView();
    m_toastView->setVisible(isVisible());
    m_toastView->raise();
    m_toastView->setPresence(0);
    m_toastView->animatePresence(true, kToastAppearance);
}

void ProjectCloudSyncToolbarButton::hideToastView()
{
    if (QPointer<ToastView> toast = m_toastView) {
        m_toastView = nullptr;
        toast->animatePresence(false, kToastRemoval, [toast] {
            if (toast)
                toast->deleteLater();
        });
    }
}

void ProjectCloudSyncToolbarButton::placeToastView()
{
    QWidget *host = window();
    if (!m_toastView || !host)
        return;
    // The bubble itself (not its shadow's room) opens the gap below the tile, centred on it and
    // kept inside the window; the shadow may spill past the window's edge.
    const QMargins room = ToastView::shadowRoom();
    const QSize hint = m_toastView->sizeHint();
    const int width = std::min(hint.width(), host->width() + room.left() + room.right());
    const int bubbleWidth = width - room.left() - room.right();
    const QPoint anchor = mapTo(host, QPoint(this->width() / 2, height() + kToastGap));
    const int bubbleLeft = std::clamp(anchor.x() - bubbleWidth / 2, 0, std::max(0, host->width() - bubbleWidth));
    m_toastView->setGeometry(bubbleLeft - room.left(), anchor.y() - room.top(), width, hint.height());
}

bool ProjectCloudSyncToolbarButton::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window() && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        placeToastView();
    return ToolbarIconButton::eventFilter(watched, event);
}

void ProjectCloudSyncToolbarButton::showEvent(QShowEvent *event)
{
    ToolbarIconButton::showEvent(event);
    // Back on screen with a toast whose removal was cancelled as it went: it shows again for
    // its full time instead of staying up for good.
    if (m_showCloudBackupToast && m_cloudBackupToastMessage && !m_cloudBackupToastHideTask.isPending())
        presentCloudBackupToast(*m_cloudBackupToastMessage, m_cloudBackupToastIconSystemName.value_or(QString()));
}

void ProjectCloudSyncToolbarButton::hideEvent(QHideEvent *event)
{
    ToolbarIconButton::hideEvent(event);
    cancelCloudBackupToastHideTask();
    if (m_toastView)
        m_toastView->hide();
}

void ProjectCloudSyncToolbarButton::paintLabel(QPainter &painter, const QRectF &tile, const QColor &color)
{
    if (!showsSpinner()) {
        ToolbarIconButton::paintLabel(painter, tile, color);
        return;
    }
    // The platform's indeterminate spinner, 16 points scaled to 0.7.
    const double side = spinnerSide * 0.7;
    const QRectF box(tile.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    paintSpinner(painter, box, color, 1.5);
}

} // namespace quorvel
