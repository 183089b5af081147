#pragma once

// A project written to disk and opened in a view model with an editor, and the editor's local API
// started for it: real loopback requests against it, as an agent in its workspace makes them.

#include "tests/shared/local-api/LoopbackHTTPClient.h"
#include "tests/testkit/TestEnvironment.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/services/local-api/EditorLocalAPI.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/sandbox/Sandbox.h"
#include "shared/config/AppDataPaths.h"
#include "shared/process/FFprobeService.h"
#include "shared/process/LoggingService.h"
#include "shared/runtimes/TerminalLaunchSupport.h"
#include "shared/runtimes/TerminalModePrologue.h"
#include "tests/testkit/FileContents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>

#include <future>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <unistd.h>
#include <nlohmann/json.hpp>

namespace quorvel::editorlocalapi {

using namespace std::chrono_literals;
using quorvel::testing::LoopbackHTTPAnswer;
using quorvel::testing::processEventsUntil;
using quorvel::testing::runTask;

inline mode_t modeOf(const QString &path)
{
    struct ::stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

// The movie's duration as ffprobe reads it.
inline double movieSeconds(const QString &movie)
{
    return FFprobeService::run({"-v", "error", "-show_entries", "format=duration", "-of", "default=nokey=1:noprint_wrappers=1", movie})
        .stdout.trimmed()
        .toDouble();
}

// How long a request waits for its answer: a preview render starts the real exporter and ffmpeg,
// which a crowded machine or a sanitizer build slows many times over.
inline std::chrono::milliseconds answerWait()
{
    return quorvel::testing::startupWait() * 4;
}

inline nlohmann::json json(const LoopbackHTTPAnswer &answer)
{
    return nlohmann::json::parse(answer.body.constBegin(), answer.body.constEnd(), nullptr, false);
}

// One request from another thread while this one turns the event loop, as the editor's main
// thread does while an agent waits for its answer.
inline LoopbackHTTPAnswer call(quint16 port, const QByteArray &method, const QByteArray &target, const QList<QByteArray> &headers,
                        const QByteArray &body = {})
{
    auto answer =
        std::async(std::launch::async, [=] { return quorvel::testing::request(port, method, target, headers, body, answerWait()); });
    processEventsUntil([&] { return answer.wait_for(0s) == std::future_status::ready; }, answerWait() + 60s);
    return answer.get();
}

inline SegmentModel titleSegment(const QString &text)
{
    SegmentModel fields;
    fields.id = QUuid::createUuid();
    fields.type = AssetModelType::text;
    fields.trackName = QStringLiteral("Titles");
    fields.duration = 2;
    fields.text = text;
    return SegmentModel::make(fields);
}

// A project written to disk and opened in a view model with an editor, and the editor's local
// API started for it with its file in a support folder of the test's own.
class EditorLocalAPITest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Project project = Project::newEmpty(QStringLiteral("Local API"));
        project.draft.timeline.tracks = {TrackRowModel::make(QUuid::createUuid(), AssetModelType::text, QStringLiteral("Titles"), 1,
                                                             std::nullopt, {titleSegment(QStringLiteral("Opening"))})};
        saved = runTask(projectManager->saveWorkspaceTruth(project));
        ProjectViewModel::Services services;
        services.projectManager = projectManager;
        model = std::make_shared<ProjectViewModel>(std::move(services));
        model->attachEditorStore(&store);
        runTask(model->loading().loadProject(saved.id));
        ASSERT_TRUE(model->project());
        workspace = *model->currentProjectWorkspaceURL();
    }

    void TearDown() override
    {
        api.reset();
        runTask(model->loading().clearCurrentProject());
        model->attachEditorStore(nullptr);
        model.reset();
        EXPECT_TRUE(ProjectManagerService::waitForThumbnailRefreshes(std::chrono::seconds(30)));
    }

    virtual EditorLocalAPI::Options options(const QString &folder) const
    {
        EditorLocalAPI::Options options;
        options.supportFolder = folder;
        options.exportExecutable = quorvel::testing::binaryDir() + QStringLiteral("/Quorvel.app/Contents/Resources/export_to_video_impl");
        options.server.limits.requestDeadlineMilliseconds = 1500;
        return options;
    }

    std::unique_ptr<EditorLocalAPI> startAPI(const QString &folder)
    {
        auto started = std::make_unique<EditorLocalAPI>(model, options(folder));
        EXPECT_TRUE(processEventsUntil([&] { return started->isServing() || started->startFailure(); }, 30s));
        EXPECT_TRUE(started->isServing());
        return started;
    }

    void startDefault() { api = startAPI(support.path()); }

    // The process ids of this build's exporters rendering a draft preview of that name for this
    // test program: their private folders lie in its own temporary folder, which no other test
    // program (nor a copy of this one run beside it) shares.
    QString exportersRendering(const QString &name) const
    {
        QProcess pgrep;
        pgrep.start(QStringLiteral("pgrep"), {QStringLiteral("-f"), options(support.path()).exportExecutable + " " + QDir::tempPath()
                                                                        + "/.*draft-render-.*/" + name});
        pgrep.waitForFinished(10000);
        return QString::fromUtf8(pgrep.readAllStandardOutput()).trimmed();
    }
    bool exporterRenders(const QString &name) const { return !exportersRendering(name).isEmpty(); }

    // A preview render into renders/<name> from another thread, once its exporter is seen running.
    std::future<LoopbackHTTPAnswer> renderOnceTheExporterRuns(const QString &name)
    {
        const quint16 port = api->port();
        const QList<QByteArray> headers{"Content-Type: application/json", "X-Quorvel-Secret: " + api->secret().toUtf8()};
        const QByteArray body = QByteArray::fromStdString(nlohmann::json{{"output_path", "renders/" + name.toStdString()}}.dump());
        auto answer = std::async(std::launch::async,
                                 [=] { return quorvel::testing::request(port, "POST", "/draft/render", headers, body, answerWait()); });
        EXPECT_TRUE(processEventsUntil([&] { return exporterRenders(name); }, quorvel::testing::startupWait())) << "the export runs";
        return answer;
    }

    void lengthenTheTitle(double seconds)
    {
        const QUuid title = store.tracks().at(0).segments.at(0).id;
        store.perform(QStringLiteral("Duration"), {title}, {}, [&](EditorTransaction &t) {
            t.updateSegment(title, [&](SegmentModel &s) { s.duration = seconds; });
        });
    }

    QList<QByteArray> secretHeader() const { return {"X-Quorvel-Secret: " + api->secret().toUtf8()}; }

    LoopbackHTTPAnswer post(const QByteArray &target, const nlohmann::json &body, QList<QByteArray> headers = {})
    {
        headers.prepend("Content-Type: application/json");
        headers += secretHeader();
        return call(api->port(), "POST", target, headers, QByteArray::fromStdString(body.dump()));
    }

    QStringList titleTexts() const
    {
        QStringList texts;
        for (const TrackRowModel &track : model->project()->draft.timeline.tracks)
            for (const SegmentModel &segment : track.segments)
                if (segment.text)
                    texts << *segment.text;
        return texts;
    }

    std::shared_ptr<ProjectManagerService> projectManager = std::make_shared<ProjectManagerService>(
        ProjectManagerService::Dependencies{nullptr, nullptr, [](const QString &) {}});
    EditorStore store;
    std::shared_ptr<ProjectViewModel> model;
    Project saved;
    QString workspace;
    quorvel::testing::ScratchDir support;
    std::unique_ptr<EditorLocalAPI> api;
};

} // namespace quorvel::editorlocalapi
