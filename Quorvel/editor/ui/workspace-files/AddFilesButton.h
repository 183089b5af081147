#pragma once

// The round plus button whose menu picks local documents or a folder and copies the supported
// documents among them into the workspace's "docs" folder; the host learns the outcome.

#include "platform/foundation/TaskScope.h"
#include "shared/ui-kit/AppButton.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

class QMenu;

namespace quorvel {

class WorkspaceFilesHost;

class AddFilesButton : public HoverTrackingButton {
    Q_OBJECT
public:
    // The documents copied, or why nothing was (one line for users).
    struct ImportResult {
        int count = 0;
        std::optional<QString> error;
    };
    using ImportFinished = std::function<void(const ImportResult &)>;

    AddFilesButton(WorkspaceFilesHost *host, double buttonDiameter, double iconSize, QString helpText,
                   ImportFinished onImportFinished, QWidget *parent = nullptr);

    // The host's part of the enabled state; without an open project the button is off anyway.
    void setImportEnabled(bool enabled);
    QMenu *menu() const { return m_menu; }

    // The menu's items: an open panel for documents, or for one folder.
    void chooseFiles();
    void chooseFolder();
    // Copies the chosen files and folders into the workspace's "docs"; nothing is reported for
    // an empty choice.
    void importDocuments(const QStringList &paths);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateEnabled();
    QCoro::Task<> runImport(QStringList paths, QString workspace);

    QPointer<WorkspaceFilesHost> m_host;
    double m_iconSize;
    ImportFinished m_onImportFinished;
    bool m_importEnabled = true;
    QMenu *m_menu;
    // Last: an import still copying ends the wait with the button.
    TaskScope m_tasks{QStringLiteral("AddFilesButton")};
};

} // namespace quorvel
