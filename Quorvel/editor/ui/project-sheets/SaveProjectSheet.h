#pragma once

// The sheet that names the draft being edited and stores it as a project: a new project when
// none is open ("Save Project"), else the draft written back into the open one ("Update
// Project"), keeping that project's ids, times, chats and the stacking and volumes of its tracks.

#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/SegmentModel.h"
#include "shared/workspace/Project.h"

#include "platform/foundation/TaskScope.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvel {

class ProjectSheetsModel;

class SaveProjectSheet : public QWidget {
    Q_OBJECT
public:
    struct DraftData {
        QList<SegmentModel> segments;
        qint64 width = 0;
        qint64 height = 0;
        qint64 fps = 0;
        double duration = 0;
        QList<AssetModel> assets;
    };

    SaveProjectSheet(ProjectSheetsModel *model, std::optional<Project> existingProject, DraftData draftData,
                     QWidget *parent = nullptr);

    void save();
    // The project the sheet stores for a name; the update reads the editor's live timeline.
    Project projectToStore(const QString &name) const;

    QLineEdit *nameField() const { return m_nameField; }
    QPushButton *confirmButton() const { return m_confirmButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    bool isSaving() const { return m_isSaving; }

signals:
    void dismissed();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCoro::Task<> runSave(QString name);
    void dismiss();
    void render();

    QPointer<ProjectSheetsModel> m_model;
    std::optional<Project> m_existing;
    DraftData m_draft;
    bool m_isSaving = false;
    QLineEdit *m_nameField;
    QPushButton *m_confirmButton;
    QPushButton *m_cancelButton;
    // Last: a save still waiting ends its wait with the sheet.
    TaskScope m_tasks{QStringLiteral("SaveProjectSheet")};
};

} // namespace quorvel
