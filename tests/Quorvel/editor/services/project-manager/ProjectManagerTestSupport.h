#pragma once

#include "Quorvel/editor/services/backend/WorkspaceAssetRecordBuilder.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/UuidText.h"
#include "shared/process/LoggingService.h"
#include "tests/shared/config/QtPrinters.h"
#include "tests/testkit/ClearedLog.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/FileContents.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <mutex>

namespace quorvel::testing {

// Stands in for the asset ingestion pipeline, which analyses media with the platform's tools: it
// answers a plain record of the file with its size and content MD5, and records every request.
class RecordingAssetPipeline : public AssetIngestionPipeline {
public:
    QCoro::Task<AssetModel> buildAssetModel(QUrl source, QUrl destination, AssetModelType type,
                                            AssetModel::ImportMethod importMethod, bool) override
    {
        QFile file(destination.toLocalFile());
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.fileURL = destination;
        fields.sourceURL = source;
        fields.type = type;
        fields.importMethod = importMethod;
        fields.fileSize = quint64(bytes.size());
        fields.workspaceContentMD5 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
        requests.append(destination.toLocalFile());
        co_return AssetModel::make(fields);
    }
    QCoro::Task<StickerProbe> probeAnimatedSticker(QUrl) override { co_return StickerProbe{}; }

    QStringList requests;
};

// A data root of each test's own (the project list, workspaces and log of one test never meet
// another's, also when one process runs them all) and helpers that lay out files in it, read the
// application log and build projects and assets.
class ProjectManagerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome.path()));
        clearApplicationLog();
        m_savedResources = qgetenv("QUORVEL_APP_RESOURCES_DIR");
        qputenv("QUORVEL_APP_RESOURCES_DIR", QFile::encodeName(m_resources.path()));
        writeFile(m_resources.filePath(QStringLiteral("QUORVEL_SPEC.md")), "# Guide\n");
    }
    void TearDown() override
    {
        // A save's thumbnail is drawn in the background into this test's folders; it ends first.
        EXPECT_TRUE(ProjectManagerService::waitForThumbnailRefreshes(std::chrono::seconds(30)));
        LoggingService::drain();
        qputenv("QUORVEL_APP_RESOURCES_DIR", m_savedResources);
        qputenv("XDG_DATA_HOME", m_savedDataHome);
        LoggingService::resetForTesting();
    }

    static QString dataRoot() { return PlatformPaths::quorvelSupportDirectory(); }
    static QString workspaceOf(const QUuid &id) { return dataRoot() + QStringLiteral("/Workspaces/") + uuidText(id); }
    static QString internalAssetsOf(const QUuid &id)
    {
        return dataRoot() + QStringLiteral("/InternalAssets/") + uuidText(id);
    }
    QString resourcesFolder() const { return m_resources.path(); }

    ProjectManagerService service()
    {
        ProjectManagerService::Dependencies dependencies;
        dependencies.assetPipeline = pipeline;
        dependencies.bootstrapPythonEnvironment = [this](const QString &workspace) {
            std::lock_guard lock(m_mutex);
            pythonBootstraps.append(workspace);
        };
        return ProjectManagerService(dependencies);
    }

    static QString writeFile(const QString &path, const QByteArray &bytes = QByteArrayLiteral("x"))
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
        return path;
    }
    static QString makeLink(const QString &path, const QString &target)
    {
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(QFile::link(target, path)) << path.toStdString();
        return path;
    }
    static bool isLink(const QString &path) { return QFileInfo(path).isSymLink(); }

    // The messages of the log lines of one level ("WARN", "INFO", ...) and category.
    static QStringList logMessages(const QString &level, const QString &category)
    {
        LoggingService::drain();
        const QString marker = QStringLiteral("] [%1] [%2] ").arg(level, category);
        QStringList found;
        for (const QString &line : QString::fromUtf8(fileBytes(LoggingService::logFilePath())).split(QLatin1Char('\n'))) {
            const qsizetype at = line.indexOf(marker);
            if (at >= 0)
                found.append(line.mid(at + marker.size()));
        }
        return found;
    }
    static QStringList progressLines() { return logMessages(QStringLiteral("INFO"), QStringLiteral("ProjectManagerService")); }

    // An asset of a file, its checkpoints set as given (finished: converted and finalised).
    static AssetModel asset(const QString &path, AssetModelType type = AssetModelType::video, bool finished = true)
    {
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.fileURL = QUrl::fromLocalFile(path);
        fields.type = type;
        AssetModel made = AssetModel::make(fields);
        made.runtimeCheckpointState.converted = finished;
        made.runtimeCheckpointState.finalized = finished;
        return made;
    }

    // A project with one video track whose clips use the assets in order, one second each.
    static Project projectWith(const QString &name, const QList<AssetModel> &assets)
    {
        Project project = Project::newEmpty(name);
        QList<SegmentModel> segments;
        for (qsizetype index = 0; index < assets.size(); ++index) {
            SegmentModel segment;
            segment.id = QUuid::createUuid();
            segment.type = assets[index].type;
            segment.trackName = QStringLiteral("main");
            segment.targetStart = double(index);
            segment.duration = 1;
            segment.assetKey = assets[index].assetKey;
            segments.append(segment);
        }
        project.draft.timeline = TrackRowModel::groupSegmentsIntoTracks(segments, assets, {}, {});
        project.draft.duration = double(assets.size());
        return project;
    }

    std::shared_ptr<RecordingAssetPipeline> pipeline = std::make_shared<RecordingAssetPipeline>();
    QStringList pythonBootstraps;

private:
    ScratchDir m_dataHome;
    ScratchDir m_resources;
    QByteArray m_savedDataHome;
    QByteArray m_savedResources;
    std::mutex m_mutex;
};

} // namespace quorvel::testing
