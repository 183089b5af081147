/*
 * Gives each test a private data folder, a project id and paths derived from both, plus helpers
 * that make clips, asset records and directory listings. Redirecting XDG_DATA_HOME in SetUp is
 * what sends the application's path lookups to that folder, so the path helpers are meant to be
 * called from the test body. The variable is process-wide, and TearDown puts the saved value back.
 */
#pragma once

#include "Quorvel/editor/services/media-representations/VideoRepresentationPublishing.h"
#include "platform/foundation/Paths.h"
#include "shared/config/AppDataPaths.h"
#include "tests/shared/media/MediaTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace quorvel::testing {

// A data root of each test's own with one project in it, a clean application log, and helpers
// to make clips and asset records.
class RepresentationFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome.path()));
        resetApplicationLog();
    }
    void TearDown() override
    {
        // Draining comes first, while XDG_DATA_HOME still points to this test's folder; the folder
        // object itself lives until the fixture is destroyed, after TearDown.
        LoggingService::drain();
        qputenv("XDG_DATA_HOME", m_savedDataHome);
        LoggingService::resetForTesting();
    }

    // Standardized because tests compare these paths as strings with what the service returns.
    QString workspace() const { return Paths::standardized(AppDataPaths::workspaceDirectory(project)); }
    QString assets() const { return Paths::standardized(AppDataPaths::assetsDirectory(project)); }
    // Computed only: nothing is created.
    QString staging() const { return workspace() + QStringLiteral("/.asset-staging"); }
    // For "video/clip.mov" this gives asset_proxies/video/clip.mov_proxy_dir in the workspace: the
    // suffix follows the full file name, extension included.
    QString representationFolder(const QString &relative) const
    {
        return workspace() + QStringLiteral("/asset_proxies/") + relative + QStringLiteral("_proxy_dir");
    }

    // A clip above the canonical edge (2100x1050, a second at 5 frames per second), quick to make.
    static QString largeClip(const QString &path, bool withAudio = false)
    {
        QDir().mkpath(QFileInfo(path).path());
        QStringList extra{QStringLiteral("-preset"), QStringLiteral("ultrafast")};
        if (withAudio)
            extra = toneTrack(1) + extra;
        return makeClip(path, 2100, 1050, 1, 5, extra);
    }
    static QString smallClip(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).path());
        return makeClip(path, 320, 240, 1, 5);
    }

    // Every call creates a new key, so two records for one path are different assets. The file
    // need not exist.
    static AssetModel videoAsset(const QString &path, const QString &name = {},
                                 std::optional<QMap<QString, QString>> metadata = {})
    {
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.fileURL = QUrl::fromLocalFile(path);
        fields.type = AssetModelType::video;
        fields.humanReadableFileName = name;
        fields.metadata = std::move(metadata);
        return AssetModel::make(fields);
    }

    // A file that cannot be opened gives an empty array instead of a failure, so two missing files
    // compare as equal.
    static QByteArray digest(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QCryptographicHash hash(QCryptographicHash::Md5);
        hash.addData(&file);
        return hash.result().toHex();
    }
    // Hidden entries are included so that dot files count as leftovers too. A folder that does not
    // exist gives an empty list.
    static QStringList namesIn(const QString &folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }

    const QUuid project = QUuid::createUuid();
    ScratchDir scratch;

private:
    // Separate from scratch, so files a test puts in scratch lie outside the project's workspace.
    ScratchDir m_dataHome;
    QByteArray m_savedDataHome;
};

} // namespace quorvel::testing
