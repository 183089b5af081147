/*
 * Checks when CloudBackupService rewrites a workspace's .project_metadata.json and when it must
 * leave the file alone. The tests put a real file in a temporary folder, or leave it missing or
 * broken, call the service and compare bytes and modification time with a snapshot. General edits
 * go through updateWorkspaceMetadata with a callback, here syncWorkspaceMetadata, while
 * stampWorkspaceOwnerID deals with the owner alone.
 */
#include "Quorvel/editor/services/cloudsync/CloudBackupService.h"

#include "shared/workspace/Project.h"
#include "shared/workspace/ProjectWorkspaceMetadata.h"
#include "tests/testkit/FileContents.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvel {
namespace {

// A project as it comes back from its workspace: dates in whole seconds.
Project wholeSecondProject(const QString &name, const std::optional<QString> &owner)
{
    Project project = Project::newEmpty(name, owner);
    const QDateTime created = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    project.createdAt = project.modifiedAt = created;
    // Five seconds apart from the project's own dates, so that the two pairs can be told apart.
    project.draft.createdAt = project.draft.modifiedAt = created.addSecs(5);
    return project;
}

// Pairs a metadata file with a snapshot taken at construction. The folder is deleted with the
// object, so the object has to outlive every use of its path.
class WorkspaceMetadataFile {
public:
    explicit WorkspaceMetadataFile(const Project &project)
    {
        ProjectWorkspaceMetadata::of(project).write(folder.path());
        // Far in the past, so that any rewrite shows in the modification time.
        QFile file(path());
        // Setting the time needs an open file, and ReadWrite opens it without truncating what
        // write() has just stored.
        file.open(QIODevice::ReadWrite);
        file.setFileTime(QDateTime::fromSecsSinceEpoch(1'600'000'000, Qt::UTC), QFileDevice::FileModificationTime);
        bytes = testing::fileBytes(path());
        // Read back instead of assumed, so a file system that rounds times still compares equal.
        modified = QFileInfo(path()).lastModified();
    }
    QString path() const { return folder.path() + QStringLiteral("/.project_metadata.json"); }
    // Both must match: a rewrite with identical bytes is betrayed by its time alone.
    bool untouched() const { return testing::fileBytes(path()) == bytes && QFileInfo(path()).lastModified() == modified; }
    // Dereferences the result of the read, so it is meant for a folder whose file exists and can
    // be read.
    ProjectWorkspaceMetadata stored() const { return *ProjectWorkspaceMetadata::read(folder.path()); }

    QTemporaryDir folder;
    QByteArray bytes;
    QDateTime modified;
};

QStringList topLevelKeys(const QByteArray &json)
{
    QStringList keys;
    // Tells top-level keys by their indentation of exactly two spaces; nested keys stand deeper
    // and do not match. MultilineOption lets ^ match at each line, so a line starting with
    // "ownerID": yields ownerID.
    const QRegularExpression key(QStringLiteral("^  \"([^\"]+)\" ?:"), QRegularExpression::MultilineOption);
    for (auto match = key.globalMatch(QString::fromUtf8(json)); match.hasNext();)
        keys.append(match.next().captured(1));
    return keys;
}

TEST(CloudBackupServiceTest, TheMetadataFileIsRewrittenOnlyWhenAFieldDiffers)
{
    struct Case {
        const char *name;
        QString draftName;
        std::optional<QString> owner;
        bool rewritten;
    };
    const Case cases[] = {
        {"nothing differs", QStringLiteral("Trip"), QStringLiteral("owner-7"), false},
        {"draft renamed", QStringLiteral("Trip, day two"), QStringLiteral("owner-7"), true},
        {"owner gone", QStringLiteral("Trip"), std::nullopt, true},
        {"owner changed", QStringLiteral("Trip"), QStringLiteral("owner-8"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Project stored = wholeSecondProject(QStringLiteral("Trip"), QStringLiteral("owner-7"));
        WorkspaceMetadataFile file(stored);
        Project project = stored;
        // The project itself keeps owner-7 in each case. The owner cases change only the separate
        // argument, so they show that the argument decides what is stored.
        project.draft.name = c.draftName;
        CloudBackupService::updateWorkspaceMetadata(file.folder.path(), [&](ProjectWorkspaceMetadata &metadata) {
            return CloudBackupService::syncWorkspaceMetadata(metadata, project, c.owner);
        });
        EXPECT_EQ(!file.untouched(), c.rewritten);
        EXPECT_EQ(file.stored().draftName, c.draftName);
        EXPECT_EQ(file.stored().ownerID, c.owner);
        const QByteArray written = testing::fileBytes(file.path());
        QStringList keys = topLevelKeys(written);
        // Guards the order check below, which an empty list of keys would pass. The keys must be
        // sorted in untouched and rewritten files alike.
        EXPECT_GT(keys.size(), 8);
        QStringList sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(keys, sorted);
    }
}

TEST(CloudBackupServiceTest, StampingTheOwnerWritesOnlyANewOwner)
{
    const Project project = wholeSecondProject(QStringLiteral("Trip"), QStringLiteral("owner-7"));
    WorkspaceMetadataFile file(project);
    CloudBackupService::stampWorkspaceOwnerID(file.folder.path(), QStringLiteral("owner-7"));
    EXPECT_TRUE(file.untouched());
    // The first call left the snapshot valid, so this change is measured against the original
    // file. The draft name checked below shows that the rest was kept.
    CloudBackupService::stampWorkspaceOwnerID(file.folder.path(), QStringLiteral("owner-9"));
    EXPECT_FALSE(file.untouched());
    EXPECT_EQ(file.stored().ownerID, QStringLiteral("owner-9"));
    EXPECT_EQ(file.stored().draftName, QStringLiteral("Trip"));
}

TEST(CloudBackupServiceTest, AMissingFileStaysMissingAndABrokenOneStaysAsItWas)
{
    const Project project = wholeSecondProject(QStringLiteral("Trip"), std::nullopt);
    QTemporaryDir empty;
    // The project has no owner and this passes one, so there would be something to write; the
    // missing file is what stops it.
    const auto sync = [&](ProjectWorkspaceMetadata &metadata) {
        return CloudBackupService::syncWorkspaceMetadata(metadata, project, QStringLiteral("owner-7"));
    };
    CloudBackupService::updateWorkspaceMetadata(empty.path(), sync);
    CloudBackupService::stampWorkspaceOwnerID(empty.path(), QStringLiteral("owner-7"));
    EXPECT_FALSE(QFileInfo::exists(empty.path() + QStringLiteral("/.project_metadata.json")));

    QTemporaryDir broken;
    const QString path = broken.path() + QStringLiteral("/.project_metadata.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"projectID\": ");
    // Flushes the cut-off JSON to disk before the service reads it. Both calls then throw, and the
    // bytes must stay exactly these.
    file.close();
    EXPECT_ANY_THROW(CloudBackupService::updateWorkspaceMetadata(broken.path(), sync));
    EXPECT_ANY_THROW(CloudBackupService::stampWorkspaceOwnerID(broken.path(), QStringLiteral("owner-7")));
    EXPECT_EQ(testing::fileBytes(path), QByteArray("{\"projectID\": "));
}

} // namespace
} // namespace quorvel
