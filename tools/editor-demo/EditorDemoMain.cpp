// quorvel-editor-demo: the editor's road of `make demo`, printed step by step.
//
//   quorvel-editor-demo --scratch <folder> --pictures <folder> [--agent-log <file>] [--real-agent]
//
// Run by scripts/demo with HOME, every XDG folder and TMPDIR inside the scratch folder and
// QUORVEL_APP_RESOURCES_DIR naming the build's application resources. The picture of the editor
// and the exported video go into the pictures folder; everything else stays in the scratch
// folder. Exit status 0 when every check held, 1 with the failed check on standard error.
#include "tools/editor-demo/EditorDemo.h"

#include "Quorvel/editor/document/project-yaml/CurrentYAMLStateSerializerService.h"
#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/services/backend/AssetCacheService.h"
#include "Quorvel/editor/services/face-presence/AssetFacePresenceService.h"
#include "Quorvel/editor/services/local-api/EditorLocalAPI.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "Quorvel/editor/services/upload/MediaAssetIngestionPipeline.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/video-export/VideoExportOperationsService.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/BuildVersion.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/PlatformPaths.h"
#include "platform/foundation/ProcessRole.h"
#include "platform/foundation/Sleep.h"
#include "platform/foundation/TaskScope.h"
#include "shared/config/AppDataPaths.h"
#include "shared/ui-kit/Theme.h"

#include <QApplication>
#include <QFileDialog> // the export service keeps its open dialog
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QCoroTask>

#include <unistd.h>

#include <cstdio>

using namespace quorvel;
using namespace quorvel::EditorDemo;

namespace {

// Whether the failure was already told, before the teardown that follows it.
bool failureReported = false;

// What the command line asks for. Both working folders are required; an empty `agentLog` means
// that no step log is printed.
struct DemoOptions {
    Folders folders;
    QString agentLog;
    bool realAgent = false;
};

// Gives no value for an unknown word, an option without its value or a missing folder, and main
// then prints the usage. When an option is repeated, the last one counts.
std::optional<DemoOptions> parseOptions(const QStringList &arguments)
{
    DemoOptions options;
    for (int index = 1; index < arguments.size(); ++index) {
        const QString &name = arguments[index];
        // An option that needs a value but stands last matches none of the branches for it and
        // ends in the final else, so `arguments[++index]` never reads past the end of the list.
        const bool hasValue = index + 1 < arguments.size();
        // The folders are made absolute at once, so that they keep their meaning whatever the
        // current directory is later. The `++index` consumes the value, which the loop would
        // otherwise read as an option.
        if (name == QLatin1String("--scratch") && hasValue)
            options.folders.scratch = QFileInfo(arguments[++index]).absoluteFilePath();
        else if (name == QLatin1String("--pictures") && hasValue)
            options.folders.pictures = QFileInfo(arguments[++index]).absoluteFilePath();
        else if (name == QLatin1String("--agent-log") && hasValue)
            options.agentLog = arguments[++index];
        else if (name == QLatin1String("--real-agent"))
            options.realAgent = true;
        else
            return std::nullopt;
    }
    if (options.folders.scratch.isEmpty() || options.folders.pictures.isEmpty())
        return std::nullopt;
    options.folders.resources = PlatformPaths::bundleResourcesDirectory();
    return options;
}

// Four significant digits without trailing zeros: 5.0 prints as "5 s" and 6.04167 as "6.042 s".
QString seconds(double value) { return QString::number(value, 'g', 4) + QStringLiteral(" s"); }

// Waits for `done` on the event loop, for at most `limit`.
QCoro::Task<bool> eventually(std::function<bool()> done, std::chrono::milliseconds limit)
{
    // `done` is asked before the first pause, so a condition that already holds costs no waiting.
    // Only the pauses count towards the limit, not the time `done` itself takes: a limit of 10
    // seconds means at most 200 pauses of 50 ms.
    for (auto waited = std::chrono::milliseconds(0); waited < limit && !done(); waited += std::chrono::milliseconds(50)) {
        QCoro::Task<> pausing = sleep(std::chrono::milliseconds(50));
        co_await std::move(pausing);
    }
    // Asked once more, since the condition may have come true during the last pause.
    co_return done();
}

// The processes this one started that still run.
QStringList runningChildren()
{
    // Found by reading the parent's number from every process in /proc, so only direct children
    // are listed. A child that has exited but was not yet reaped still has its entry there and
    // counts as running.
    QStringList running;
    const QString own = QString::number(::getpid());
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(QStringLiteral("/proc/") + entry + QStringLiteral("/status"));
        // Skips entries that are no process, such as "sys", and processes that ended between the
        // listing and the opening of their status file.
        if (!entry.front().isDigit() || !status.open(QIODevice::ReadOnly))
            continue;
        // The line reads like "PPid:", a tab and the number; cutting five characters and trimming
        // leaves the bare number to compare.
        for (const QByteArray &line : status.read(4096).split('\n'))
            if (line.startsWith("PPid:") && QString::fromLatin1(line.mid(5)).trimmed() == own)
                running << QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/") + entry + QStringLiteral("/exe"))).fileName();
    }
    return running;
}

bool isInside(const QString &path, const QString &folder)
{
    // Canonical paths have their symbolic links resolved, so a link inside the folder that leads
    // elsewhere counts as outside. A path that does not exist has an empty canonical form and is
    // never inside.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QString root = QFileInfo(folder).canonicalFilePath();
    // The slash added to the root keeps siblings apart: "/tmp/demo-2" starts with "/tmp/demo" but
    // not with "/tmp/demo/".
    return !canonical.isEmpty() && (canonical == root || canonical.startsWith(root + QLatin1Char('/')));
}

void printScreen(const EditorScreenResult &screen)
{
    say(QStringLiteral("  played %1 through the software player on the null sink").arg(seconds(screen.playedSeconds)));
    say(QStringLiteral("  the editor written as editor.png: %1 x %2").arg(screen.size.width()).arg(screen.size.height()));
    const QRect &canvas = screen.canvas;
    // Position first, then size: a canvas 960 wide and 540 high at x 300, y 40 prints as "300,40
    // 960x540". The clips below use the same form.
    say(QStringLiteral("  editor.png canvas at %1,%2 %3x%4").arg(canvas.x()).arg(canvas.y()).arg(canvas.width()).arg(canvas.height()));
    for (const ShownClip &clip : screen.clips)
        say(QStringLiteral("  editor.png clip %1 %2 at %3,%4 %5x%6")
                .arg(clip.lane, clip.type)
                .arg(clip.rect.x())
                .arg(clip.rect.y())
                .arg(clip.rect.width())
                .arg(clip.rect.height()));
}

// Runs every step in order on one project, then takes the editor down whether or not a step
// failed, and only then checks for leftover processes and folders. The options are taken by value
// because the coroutine's frame has to own them across its suspensions; `folders` refers into that
// copy.
QCoro::Task<> runLeg(DemoOptions options)
{
    const Folders &folders = options.folders;
    // Kept in a local besides being given to the view model, because the teardown waits on it
    // after the model's reference here is gone.
    auto yamlSnapshots = CurrentYAMLStateSerializerService::make();
    // The project manager gets only a raw pointer to this cache. The cache is declared first, so
    // this frame releases the manager before the cache.
    auto assetCache = std::make_shared<AssetCacheService>(std::nullopt);
    auto projectManager = std::make_shared<ProjectManagerService>(ProjectManagerService::Dependencies{
        std::make_shared<MediaAssetIngestionPipeline>(), assetCache.get(), [](const QString &) {}});
    // The exported file is shown by this leg's own lines, not in a file manager.
    auto videoExport = std::make_shared<VideoExportOperationsService>(nullptr, [](const QString &) {});

    say(QStringLiteral("Making a sample editor project from clips that ffmpeg generates..."));
    QCoro::Task<SampleProject> making = makeSampleProject(projectManager);
    const SampleProject sample = co_await std::move(making);
    say(QStringLiteral("  the project \"%1\" in the scratch workspace %2").arg(sample.project.draft.displayName(), sample.workspace));
    for (const TrackRowModel &track : sample.project.draft.timeline.tracks) {
        QStringList clips;
        // The text is an optional value that is dereferenced only for text segments; other types
        // print just their type and times.
        for (const SegmentModel &segment : track.segments)
            clips << QStringLiteral("%1%2 %3-%4 s")
                         .arg(toRaw(segment.type), segment.type == AssetModelType::text ? QStringLiteral(" \"") + *segment.text + u'"' : QString())
                         .arg(segment.targetStart)
                         .arg(segment.targetEnd());
        say(QStringLiteral("  track %1: %2").arg(track.trackName, clips.join(QStringLiteral(", "))));
    }

    ProjectViewModel::Services services;
    services.projectManager = projectManager;
    services.assetCacheService = assetCache;
    services.currentYAMLStateSerializerService = yamlSnapshots;
    // A face detection may outlive the view model; its cache lives as long as the process.
    static AssetCacheService *const faceCache = new AssetCacheService(std::nullopt);
    services.facePresenceService = std::make_shared<AssetFacePresenceService>(*faceCache);
    services.videoExport = videoExport;
    auto model = std::make_shared<ProjectViewModel>(std::move(services));
    EditorStore store;
    // The model works on a store that lives in this coroutine's frame, so it has to be detached
    // again before the frame ends; the teardown below does that.
    model->attachEditorStore(&store);
    // As the teardown awaits, it cannot run inside the catch handler: the exception waits here
    // until the teardown is over. `api` is declared outside the try block for the same reason, so
    // that the teardown can still reach it.
    std::exception_ptr failure;
    std::unique_ptr<EditorLocalAPI> api;
    try {
        say(QStringLiteral("Opening the project in the editor (offscreen)..."));
        // The project is opened by its identifier alone, from what was saved when the sample was
        // made, and not from the `Project` value at hand.
        QCoro::Task<> loading = model->loading().loadProject(sample.project.id);
        co_await std::move(loading);
        if (!model->project())
            throw DemoFailure("The editor did not open the project.");
        api = std::make_unique<EditorLocalAPI>(model, EditorLocalAPI::Options{});
        // The wait ends on a reported failure as well as on success, so a server that cannot start
        // does not use up the 30 seconds. The second test below tells the two apart, and a plain
        // timeout is reported as "no answer".
        QCoro::Task<bool> serving = eventually([&] { return api->isServing() || api->startFailure(); }, std::chrono::seconds(30));
        if (!co_await std::move(serving) || !api->isServing())
            throw DemoFailure(QStringLiteral("The editor's local API did not start: %1")
                                  .arg(api->startFailure().value_or(QStringLiteral("no answer")))
                                  .toStdString());
        // A serving port alone is not enough: the leg goes on only when the configuration file
        // belongs to this instance too.
        if (!api->ownsConfigFile())
            throw DemoFailure("Another editor owns local_api.json of the demo's support folder.");
        say(QStringLiteral("  the editor's local API serves on 127.0.0.1:%1").arg(api->port()));
        // The picture is taken before the agent's turn, so editor.png shows the project as it was
        // made, while the exported video below holds the agent's edit.
        printScreen(showEditorScreen(store, model, folders.pictures, 2.0));

        say(QStringLiteral("Letting the agent edit the draft through the editor's workspace tools..."));
        QCoro::Task<AgentEditResult> editing = letTheAgentEdit(store, folders, sample, options.realAgent);
        const AgentEditResult edit = co_await std::move(editing);
        say(QStringLiteral("  the agent of this turn: %1").arg(edit.agent));
        // The log is optional, and a file that cannot be opened is passed over without failing the
        // leg. At most 64 KiB of it are read, and blank lines are left out.
        QFile steps(options.agentLog);
        if (!options.agentLog.isEmpty() && steps.open(QIODevice::ReadOnly))
            for (const QByteArray &line : steps.read(64 * 1024).split('\n'))
                if (!line.trimmed().isEmpty())
                    say(QString::fromUtf8(line));
        if (!edit.answer.trimmed().isEmpty())
            say(QStringLiteral("  the agent's answer: %1").arg(edit.answer.trimmed()));
        say(QStringLiteral("  the editor's last step: \"%1\"; the timeline lasts %2 (%3 before)")
                .arg(edit.undoLabel, seconds(edit.durationAfter), seconds(edit.durationBefore)));
        // Checks the label of the newest undo step only. That the whole edit is that one step
        // shows below, where a single undo has to bring the old length back.
        if (edit.undoLabel != QLatin1String("Agent Edit"))
            throw DemoFailure("The agent's edit is not one \"Agent Edit\" step.");
        // With an edit from 6 to 5 seconds, the undo has to give 6 and the redo 5 again. The
        // lengths are compared exactly, as both sides come from the same calculation over the
        // store's tracks.
        store.history().undo();
        QCoro::Task<bool> undone = eventually([&] { return timelineEnd(store.tracks()) == edit.durationBefore; }, std::chrono::seconds(10));
        const bool undoWorked = co_await std::move(undone);
        // The redo runs even when the undo did not show its effect, and the failure is thrown
        // after both. On success the agent's edit is in place again for the export that follows.
        store.history().redo();
        QCoro::Task<bool> redone = eventually([&] { return timelineEnd(store.tracks()) == edit.durationAfter; }, std::chrono::seconds(10));
        const bool redoWorked = co_await std::move(redone);
        if (!undoWorked || !redoWorked)
            throw DemoFailure("Undo and redo do not take the agent's edit back and forth.");
        say(QStringLiteral("  undo gives %1 again, redo the agent's %2").arg(seconds(edit.durationBefore), seconds(edit.durationAfter)));

        say(QStringLiteral("Exporting the video through the view model, as the user's Export does..."));
        // Taken after the redo, so it includes the agent's edit. The same draft serves as the
        // measure for the exported video and as the source of the FCPXML.
        const std::optional<Draft> draft = model->currentDraftIncludingEditorState();
        if (!draft)
            throw DemoFailure("The editor holds no draft to export.");
        const QString video = QDir(folders.pictures).filePath(QStringLiteral("editor-export.mp4"));
        QCoro::Task<> exporting = exportThroughTheViewModel(model, video);
        co_await std::move(exporting);
        checkExportedVideo(video, *draft, sample);

        say(QStringLiteral("Writing FCPXML from the project..."));
        // Goes into the workspace and not the pictures folder, which receives only the picture and
        // the video.
        QCoro::Task<> writing = writeAndCheckFCPXML(*draft, sample.workspace + QStringLiteral("/Demo Edit.fcpxml"));
        co_await std::move(writing);
    } catch (const std::exception &error) {
        // Said at once: the teardown below may take a while.
        std::fprintf(stderr, "The editor's leg failed: %s\n", error.what());
        // The exception travels on to main, which would print the same line a second time without
        // this flag.
        failureReported = true;
        failure = std::current_exception();
    }
    // The order matters from here on. The local API goes first, so that it no longer serves a
    // project that is being closed; then the project is closed, the store detached and the model
    // released, and only after that does the leg wait for background work, including what the
    // closing itself set off.
    api.reset();
    QCoro::Task<> closing = model->loading().clearCurrentProject();
    co_await std::move(closing);
    model->attachEditorStore(nullptr);
    model.reset();
    yamlSnapshots->waitUntilIdle();
    ProjectManagerService::waitForThumbnailRefreshes(std::chrono::seconds(30));
    // The view model's work that outlived it (an upload pausing before its retry, cancelled as the
    // model went) ends on this loop: the leg turns it until none is left, so that no frame stays
    // suspended when the process ends.
    QCoro::Task<bool> settled = eventually(
        [] { return handedOnWorkRunning() == 0 && BlockingExecutor::shared().waitUntilIdle(std::chrono::milliseconds(0)); },
        std::chrono::seconds(30));
    // The answer is not looked at: work still running after 30 seconds does not by itself fail the
    // leg.
    co_await std::move(settled);
    // A failed step is passed on only now, with the teardown done. The checks below therefore run
    // only when every step held.
    if (failure)
        std::rethrow_exception(failure);

    // Comes after the teardown, as the services closed there may have had processes of their own;
    // those get up to 10 seconds to end.
    QCoro::Task<bool> ended = eventually([] { return runningChildren().isEmpty(); }, std::chrono::seconds(10));
    if (!co_await std::move(ended))
        throw DemoFailure(QStringLiteral("Processes the leg started still run: %1").arg(runningChildren().join(u' ')).toStdString());
    say(QStringLiteral("Every process the editor's leg started has ended."));
    // Judges the home, temporary and support folders by where they really lie, with links
    // resolved, and not by listing files. One that does not exist fails the check too.
    for (const QString &folder : {QDir::homePath(), QDir::tempPath(), AppDataPaths::applicationSupportDirectory()})
        if (!isInside(folder, folders.scratch))
            throw DemoFailure(QStringLiteral("The editor wrote to %1, outside the scratch folder.").arg(folder).toStdString());
    say(QStringLiteral("The editor wrote nothing outside the demo's scratch folder; editor.png and editor-export.mp4 are made."));
}

// The leg's failure in one line, none when every check held. Nothing escapes: QCoro::waitFor
// never returns from a task that ends with an exception.
QCoro::Task<std::optional<QString>> runLegToItsEnd(DemoOptions options)
{
    // Turns each way the leg can end into a value: the message of a standard exception, a fixed
    // text for anything else, and no value for success.
    try {
        QCoro::Task<> running = runLeg(std::move(options));
        co_await std::move(running);
    } catch (const std::exception &error) {
        co_return QString::fromUtf8(error.what());
    } catch (...) {
        co_return QStringLiteral("an unknown error");
    }
    co_return std::nullopt;
}

} // namespace

// Exit status 2 means a wrong command line, apart from the 0 and 1 that tell how the leg itself
// went.
int main(int argc, char **argv)
{
    setProcessRole(ProcessRole::application);
    BuildVersion::applyToApplication();
    // QApplication chooses its platform plugin while it is constructed, so the variable has to be
    // set before that. A value that is already set is kept, which lets the demo run on a real
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The reader follows the demo's steps: the components' debug traces (debug builds compose
    // them) stay out of its output, every other log line goes to standard error as usual.
    LogSink::install([](LogSink::Level level, const QString &category, const QString &message) {
        if (level == LogSink::Level::debug)
            return;
        // The line is put together first and written with a single call, so that messages logged
        // from several threads do not mix within a line.
        const QByteArray line = (u'[' + category + QStringLiteral("] ") + message + u'\n').toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    });
    QApplication application(argc, argv);
    Theme::useDarkAppearance(application); // the pictures show the editor as it looks
    // Read from the application and not from `argv` directly, after Qt has taken out the options
    // it handles itself, such as -platform; parseOptions would reject those as unknown.
    const std::optional<DemoOptions> options = parseOptions(application.arguments());
    if (!options) {
        std::fputs("usage: quorvel-editor-demo --scratch <folder> --pictures <folder> [--agent-log <file>] [--real-agent]\n", stderr);
        return 2;
    }
    // Turns the event loop until the leg has ended, so the application object has to exist by now.
    const std::optional<QString> failure = QCoro::waitFor(runLegToItsEnd(*options));
    // Failures of the steps were already printed by runLeg's handler. Those still to be told here
    // arise outside its try block, such as a failed sample project or a process left running.
    if (failure && !failureReported)
        std::fprintf(stderr, "The editor's leg failed: %s\n", failure->toUtf8().constData());
    return failure ? 1 : 0;
}
