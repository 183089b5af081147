// The editor page at rest: a project of a few clips open in a 1440×900 page (chat column, canvas,
// timeline), nothing playing, left alone for 10 s after it settled, five times over. The figure
// is the processor time the whole process spent meanwhile, as a share of one core, the median of
// the five.

#include "bench/BenchKit.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/editor-page/EditorPage.h"
#include "Quorvel/editor/ui/terminal/TerminalTabStore.h"
#include "shared/agents/AgentBackend.h"

#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

using namespace quorvel;

namespace {

constexpr double idleSeconds = 10;

double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

SegmentModel clip(AssetModelType type, const QString &track, double start, double duration)
{
    SegmentModel fields;
    fields.id = QUuid::createUuid();
    fields.type = type;
    fields.trackName = track;
    fields.targetStart = start;
    fields.duration = duration;
    fields.sourceEnd = duration;
    if (type == AssetModelType::text)
        fields.text = QStringLiteral("Title");
    return SegmentModel::make(fields);
}

// The event loop run, asleep between events, for `seconds`.
void spin(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_IdlePage(benchmark::State &state)
{
    Project project = Project::newEmpty(QStringLiteral("Idle"));
    project.draft.width = 1920;
    project.draft.height = 1080;
    project.draft.fps = 30;
    project.draft.timeline.tracks = {
        TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("main"), 0, std::nullopt,
                            {clip(AssetModelType::video, QStringLiteral("main"), 0, 2),
                             clip(AssetModelType::video, QStringLiteral("main"), 2, 3)}),
        TrackRowModel::make(QUuid::createUuid(), AssetModelType::text, QStringLiteral("Titles"), 1, std::nullopt,
                            {clip(AssetModelType::text, QStringLiteral("Titles"), 1, 2)})};
    ProjectViewModel::Services services;
    services.saveWorkspaceTruth = [](Project saved, std::shared_ptr<const AssetSnapshotManager>) -> QCoro::Task<Project> {
        co_return saved;
    };
    auto model = std::make_shared<ProjectViewModel>(std::move(services));
    model->autosave().setAutosaveEnabled(false);
    model->setCurrentProject(project);
    EditorStore store;
    ChatStore::Configuration configuration;
    configuration.shouldPerformStartupWork = false;
    configuration.playSound = [](const QString &) {};
    ChatStore chatStore(std::move(configuration));
    TerminalTabStore tabs;
    EditorPage::Dependencies dependencies;
    dependencies.projectViewModel = model;
    dependencies.microphonePermission = []() -> QCoro::Task<bool> { co_return false; };
    EditorPage page(store, chatStore, tabs, nullptr, nullptr, QSizeF(1920, 1080), std::move(dependencies));
    page.resize(1440, 900);
    page.show();
    spin(3); // the project taken, the first frames drawn, the first timers run
    double share = 0;
    for (auto _ : state) {
        const double before = processorSeconds();
        spin(idleSeconds);
        share = (processorSeconds() - before) / idleSeconds * 100;
    }
    state.counters["corePercent"] = share;
}

BENCHMARK(BM_IdlePage)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(bench::repetitions);

} // namespace

int main(int argc, char **argv)
{
    return bench::runOffscreenWidgetBenchmarks(argc, argv,
                                               {{"Idle editor page, a project open, nothing playing, over 10 s", "BM_IdlePage", {},
                                                 "corePercent", &bench::goals::idleEditorPage}});
}
