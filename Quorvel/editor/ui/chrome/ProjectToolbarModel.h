#pragma once

#include "shared/workspace/Project.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

// What the toolbar's project buttons read of the project view model, and the one operation they
// start. The project view model provides it; changed() follows every change of the three
// observable values.
class ProjectToolbarModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual std::optional<Project> currentProject() const = 0;
    // A cloud backup (a sync) or a restore runs; a second cloud operation is refused meanwhile.
    virtual bool isCreatingBackup() const = 0;
    virtual bool isRestoringBackup() const = 0;
    // Pushes the project's workspace to its cloud project on `cloudBranch`. Gives true on success
    // and false on failure (the model logs and records the reason); it never throws.
    virtual QCoro::Task<bool> syncProjectToCloud(QUuid projectID, std::optional<QString> displayName,
                                                 QString cloudBranch) = 0;

signals:
    void changed();
};

} // namespace quorvel
