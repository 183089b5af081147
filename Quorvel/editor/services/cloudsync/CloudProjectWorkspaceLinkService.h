#pragma once

#include "shared/runtimes/UserFacingError.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

namespace quorvel {

// How the application records a workspace's cloud link (".cloud_project", ".cloud_branch") and
// learns which local projects are linked. Stateless.
class CloudProjectWorkspaceLinkService {
public:
    class LinkWriteError : public UserFacingError {
    public:
        enum class Case { emptyValue };
        static LinkWriteError emptyValue(const QString &fileName);
        Case errorCase() const { return Case::emptyValue; }
        const QString &fileName() const { return m_fileName; }
        bool descriptionIsUserFacing() const override { return false; }

    private:
        explicit LinkWriteError(const QString &fileName);
        QString m_fileName;
    };

    CloudProjectWorkspaceLinkService() = delete;

    // Writes the trimmed value atomically, without a trailing newline. Throws LinkWriteError for
    // a value that is empty once trimmed (nothing is written) and FileSystemError.
    static void writeLink(const QString &value, const QString &name, const QString &workspace);
    // The linked projects among the given ones, each with the ".cloud_project" of its workspace
    // under the first data root that has one. Never throws.
    static QHash<QUuid, QString> linkedCloudProjectIDs(const QList<QUuid> &projectIDs);
};

} // namespace quorvel
