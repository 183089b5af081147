#pragma once

#include "Quorvel/editor/ui/chrome/ToolbarIconButton.h"

#include "shared/ui-kit/KitAnimation.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <optional>

namespace quorvel {

class ProjectToolbarModel;
class ToastView;

// "Sync to Cloud": pushes the current project to the "main" branch of its cloud project through
// the project view model, shows a spinner while the view model reports a running backup, and
// then a toast with the outcome for 2.2 s ("Synced " or "Could not sync " and the project's
// name). The project is taken at the click, so the toast names that project even if another one
// was opened meanwhile. A newer toast replaces the shown one and restarts the 2.2 s.
class ProjectCloudSyncToolbarButton : public ToolbarIconButton {
    Q_OBJECT
public:
    static constexpr std::chrono::nanoseconds toastDuration{2'200'000'000};
    static constexpr const char *cloudBranch = "main";
    // The spinner that stands in for the cloud while a backup is made, before its 0.7 scale.
    static constexpr double spinnerSide = 16;

    explicit ProjectCloudSyncToolbarButton(ProjectToolbarModel &projectViewModel, QWidget *parent = nullptr);
    ~ProjectCloudSyncToolbarButton() override;

    // No current project, or a backup or restore runs.
    bool isSyncDisabled() const;
    bool showsSpinner() const;

    // The button's action: returns at once; the sync runs as a task.
    void startCloudSync();
    void presentCloudBackupToast(const QString &message, const QString &iconSystemName);
    void cancelCloudBackupToastHideTask();

    bool showCloudBackupToast() const { return m_showCloudBackupToast; }
    const std::optional<QString> &cloudBackupToastMessage() const { return m_cloudBackupToastMessage; }
    const std::optional<QString> &cloudBackupToastIconSystemName() const { return m_cloudBackupToastIconSystemName; }
    bool hasCloudBackupToastHideTask() const { return m_cloudBackupToastHideTask.isPending(); }
    // The toast on screen (also while it fades out), if any.
    ToastView *toastView() const { return m_toastView; }

protected:
    void paintLabel(QPainter &painter, const QRectF &tile, const QColor &color) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void showToastView();
    void hideToastView();
    void placeToastView();
    QCoro::Task<> runCloudSync(QUuid projectID, QString displayName);

    QPointer<ProjectToolbarModel> m_projectViewModel;
    bool m_showCloudBackupToast = false;
    std::optional<QString> m_cloudBackupToastMessage;
    std::optional<QString> m_cloudBackupToastIconSystemName;
    DelayedCall m_cloudBackupToastHideTask{this};
    QPointer<ToastView> m_toastView;
    QTimer m_spinnerFrames;
};

} // namespace quorvel
