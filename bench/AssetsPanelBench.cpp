// The assets panel over a project of 5,000 and of 20,000 pictures (each its own 1280×720 file):
// opened in a 420×620 panel until every tile it made shows its thumbnail, with the time that takes
// and the resident memory it adds. The thumbnails come from a cold cache every round (the assets
// are new each time), so each round decodes what the panel asks for.

#include "bench/BenchKit.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/services/asset-ingest/AssetThumbnailGenerator.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/assets-panel/AssetGridItemView.h"
#include "Quorvel/editor/ui/assets-panel/AssetsView.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

using namespace quorvel;

namespace {

// The files of `count` pictures, made once for the run.
const QStringList &pictureFiles(int count)
{
    static QStringList files;
    if (files.size() >= count)
        return files;
    const QString folder = bench::scratchPath() + QStringLiteral("/pictures");
    QDir().mkpath(folder);
    const QString first = folder + QStringLiteral("/picture_00000.jpg");
    if (files.isEmpty()) {
        QImage picture(1280, 720, QImage::Format_RGB32);
        QPainter painter(&picture);
        QLinearGradient shade(0, 0, 1280, 720);
        shade.setColorAt(0, QColor(32, 80, 255));
        shade.setColorAt(1, QColor(255, 160, 32));
        painter.fillRect(picture.rect(), shade);
        painter.end();
        picture.save(first, "JPG", 85);
        files.append(first);
    }
    // Hard links to the first: files of their own to the panel, made without writing (and
    // syncing) twenty thousand copies.
    const QByteArray firstName = QFile::encodeName(first);
    for (int i = int(files.size()); i < count; ++i) {
        const QString path = folder + QStringLiteral("/picture_%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
        if (::link(firstName.constData(), QFile::encodeName(path).constData()) != 0)
            QFile::copy(first, path);
        files.append(path);
    }
    return files;
}

Project projectOf(int count)
{
    Project project = Project::newEmpty(QStringLiteral("Pictures"));
    const QStringList &files = pictureFiles(count);
    for (int i = 0; i < count; ++i) {
        AssetModel fields;
        fields.assetKey = QUuid::createUuid(); // new keys: a cold thumbnail cache every round
        fields.fileURL = QUrl::fromLocalFile(files[i]);
        fields.type = AssetModelType::image;
        AssetModel asset = AssetModel::make(fields);
        asset.runtimeCheckpointState = {true, true, true, true, std::nullopt};
        project.draft.timeline.assets.append(asset);
    }
    return project;
}

bool everyTileLoaded(const AssetsView &panel)
{
    for (const AssetModel &asset : panel.displayedAssets())
        if (const AssetGridItemView *tile = panel.tile(asset.assetKey); tile && !tile->thumbnail())
            return false;
    return true;
}

void BM_OpenPanel(benchmark::State &state, int count)
{
    double added = 0;
    double decoded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const Project project = projectOf(count);
        ProjectViewModel::Services services;
        services.saveWorkspaceTruth = [](Project saved, std::shared_ptr<const AssetSnapshotManager>) -> QCoro::Task<Project> {
            co_return saved;
        };
        auto model = std::make_shared<ProjectViewModel>(std::move(services));
        model->autosave().setAutosaveEnabled(false);
        model->setCurrentProject(project);
        EditorStore store;
        store.loading().load({}, std::nullopt, {}, {}, true);
        QCoreApplication::processEvents();
        malloc_trim(0);
        const double before = bench::residentBytes();
        const qint64 decodedBefore = AssetThumbnailGenerator::generatedCount();
        state.ResumeTiming();

        AssetsView panel(store, model);
        panel.resize(420, 620);
        panel.show();
        while (!everyTileLoaded(panel))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

        state.PauseTiming();
        added = std::max(added, bench::residentBytes() - before);
        decoded = double(AssetThumbnailGenerator::generatedCount() - decodedBefore);
        state.ResumeTiming();
    }
    state.counters["addedMB"] = added / 1e6;
    state.counters["decoded"] = decoded;
}

BENCHMARK_CAPTURE(BM_OpenPanel, 5000, 5000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(bench::repetitions);
BENCHMARK_CAPTURE(BM_OpenPanel, 20000, 20000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(bench::repetitions);

} // namespace

int main(int argc, char **argv)
{
    return bench::runOffscreenWidgetBenchmarks(
        argc, argv,
        {{"Assets panel of 5,000 pictures: memory added", "BM_OpenPanel/5000", {}, "addedMB", &bench::goals::assetsPanelMemory},
         {"Assets panel of 20,000 pictures: memory added", "BM_OpenPanel/20000", {}, "addedMB",
          &bench::goals::assetsPanelLargeMemory},
         {"Assets panel of 20,000 pictures: shown", "BM_OpenPanel/20000", {}, {}, &bench::goals::assetsPanelShown}});
}
