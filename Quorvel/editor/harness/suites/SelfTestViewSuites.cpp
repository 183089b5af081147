/*
 * Hosts the assets panel over a view model whose saves stay in memory and checks it by two routes:
 * the renders its recorder logged and the pixels of a grabbed PNG. Fixture helpers write real
 * pictures, build the project and locate regions of a tile within the panel. The cases change the
 * selection, the project, the sort order or an upload state, and poll until a render shows the
 * change. Drawing follows a change asynchronously, so a wait has to precede the checks that depend
 * on it.
 */
#include "Quorvel/editor/harness/suites/SelfTestSuites.h"

#include "Quorvel/editor/harness/diagnostics/AssetsViewDiagnosticsSupport.h"
#include "shared/config/SelfTestExpect.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/assets-panel/AssetGridItemView.h"
#include "shared/ui-kit/SystemColors.h"

#include <QImage>
#include <QTemporaryDir>

namespace quorvel::SelfTestSuites {

namespace {

namespace Expect = SelfTestExpect;
using namespace AssetsViewDiagnosticsSupport;

// A pixel counts when its red, green and blue differences add up to less than 60; alpha is
// ignored. Against (224, 48, 48), a pixel of (200, 60, 60) differs by 24 + 12 + 12 = 48 and
// counts, while (48, 192, 64) differs by 336 and does not.
int viewSuitePixelsNear(const QImage &image, const QRect &rect, const QColor &colour)
{
    int count = 0;
    // Clipping keeps pixelColor() within the image. A rectangle wholly outside becomes empty and
    // the result is 0.
    const QRect area = rect.intersected(image.rect());
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence the
    // inclusive comparisons.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            count += std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green())
                             + std::abs(pixel.blue() - colour.blue())
                         < 60
                         ? 1
                         : 0;
        }
    }
    return count;
}

// Writes a real image file of a single colour, so the panel has something to decode and the drawn
// thumbnail can be recognised by that colour. The folder must outlive the asset, which refers to
// the file by path.
AssetModel pictureAsset(const QTemporaryDir &folder, const QString &name, const QColor &colour)
{
    const QString path = folder.filePath(name);
    QImage picture(160, 120, QImage::Format_RGB32);
    picture.fill(colour);
    if (!picture.save(path, "PNG"))
        throw std::runtime_error("the fixture picture could not be written");
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile(path);
    fields.type = AssetModelType::image;
    AssetModel asset = AssetModel::make(fields);
    asset.runtimeCheckpointState = {true, true, true, true, std::nullopt};
    return asset;
}

// A view model with `project` open whose saves stay in memory, in `saves`.
std::shared_ptr<ProjectViewModel> viewModelSavingTo(SavedProjectCapture &saves, const Project &project)
{
    // Just the save function is replaced; the other services keep the defaults of the Services
    // type.
    ProjectViewModel::Services services;
    services.saveWorkspaceTruth = saves.saver();
    const auto model = std::make_shared<ProjectViewModel>(std::move(services));
    // The project is set directly and does not have to exist in storage first.
    model->setCurrentProject(project);
    return model;
}

using UploadStatuses = QList<std::optional<UploadUIStatusModel>>;

// An upload state set on one file of a project of two pictures, and the states the two files'
// tiles then draw, in the project's order of the files.
struct UploadStateStep {
    QString what;
    QUrl file;
    UploadUIStatusModel status;
    // Covers both files and not just the changed one, so a step also fails if it disturbs the
    // other file's state.
    UploadStatuses expected;
};

// The steps build on one another and must run in this order. The states go from none and failure,
// to uploading and failure, to uploading and success, with the first file's state carried into the
// last step unchanged.
std::vector<UploadStateStep> uploadStateSteps(const AssetModel &first, const AssetModel &second)
{
    using enum UploadUIStatusModel;
    return {
        {QStringLiteral("a failed upload"), second.fileURL, failure, {std::nullopt, failure}},
        {QStringLiteral("another file uploading"), first.fileURL, uploading, {uploading, failure}},
        {QStringLiteral("the failed one retried and done"), second.fileURL, success, {uploading, success}},
    };
}

// The cell of a tile inside the grabbed panel, inset so only its thumbnail is read.
QRect thumbnailArea(const AssetsView &panel, const QUuid &key)
{
    // The tile has to exist already, as the pointer is used unchecked; the calling case waits for
    // both tiles first.
    const AssetGridItemView *tile = panel.tile(key);
    // mapTo() turns the tile's own coordinates into the panel's, which are the ones the grabbed
    // picture is read with.
    const QPoint corner = tile->mapTo(&panel, QPoint(AssetGridItemView::outlineMargin, AssetGridItemView::outlineMargin));
    // Taking 30 off each side shortens both dimensions by 60, which keeps the card's border and
    // whatever is drawn near it out of the count. A card side of 120 would leave 60 by 60.
    return QRect(corner, QSize(AssetGridItemView::cardSide, AssetGridItemView::cardSide)).adjusted(30, 30, -30, -30);
}

// Reads a strip of 40 by 3 pixels, 120 in all, along the tile's top edge. It starts one row above
// the card and 30 pixels in, clear of the corner. The tile must exist, as for the thumbnail area.
QRect ringArea(const AssetsView &panel, const QUuid &key)
{
    const AssetGridItemView *tile = panel.tile(key);
    const QPoint corner = tile->mapTo(&panel, QPoint(30, AssetGridItemView::outlineMargin - 1));
    return QRect(corner, QSize(40, 3));
}

// The project both observation cases start from: two pictures, a blue zebra and a red apple.
struct MixedAssets {
    AssetModel zebra;
    AssetModel apple;
    Project project;
};

// The project holds copies of the two assets, and the separate members give a case their keys and
// file URLs. The folder has to outlive the result, since the pictures are read from it.
MixedAssets mixedAssetsProject(const QTemporaryDir &folder)
{
    MixedAssets mixed{pictureAsset(folder, QStringLiteral("zebra.png"), QColor(0x30, 0x30, 0xe0)),
                      pictureAsset(folder, QStringLiteral("apple.png"), QColor(0xe0, 0x30, 0x30)),
                      Project::newEmpty(QStringLiteral("MixedAssets"))};
    // Zebra comes before apple on purpose of the sort case: the project's order is the reverse of
    // the alphabetical one for these two.
    mixed.project.draft.timeline.assets = {mixed.zebra, mixed.apple};
    return mixed;
}

} // namespace

// The assets panel hosted in a window of the running application over a fixture project of two
// pictures: what its renders recorded, and the PNG of the panel as drawn.
std::vector<TestCase> AssetsViewDiagnosticsTests()
{
    return {
        {QStringLiteral("testHostedPanelDrawsThumbnailsAndTheSelectionRing"),
         []() -> QCoro::Task<> {
             QTemporaryDir folder;
             const QColor red(0xe0, 0x30, 0x30);
             const QColor green(0x30, 0xc0, 0x40);
             const AssetModel first = pictureAsset(folder, QStringLiteral("red.png"), red);
             const AssetModel second = pictureAsset(folder, QStringLiteral("green.png"), green);
             Project project = Project::newEmpty(QStringLiteral("MixedAssets"));
             project.draft.timeline.assets = {first, second};
             SavedProjectCapture saves;
             const std::shared_ptr<ProjectViewModel> model = viewModelSavingTo(saves, project);
             EditorStore store;
             HostedAssetsViewHarness harness(store, model);
             AssetsView &panel = harness.view();
             const AssetsViewRenderRecorder &recorder = harness.recorder();

             // The tile pointers are tested before their thumbnails are read, since a tile may not
             // exist yet. Requiring a render as well ensures that the last() calls below have an
             // entry to return.
             const bool loaded = co_await HostedAssetsViewHarness::waitUntil([&] {
                 return panel.tile(first.assetKey) && panel.tile(second.assetKey) && panel.tile(first.assetKey)->thumbnail()
                        && panel.tile(second.assetKey)->thumbnail() && recorder.renderCount > 0;
             });
             Expect::that(loaded, QStringLiteral("the panel never drew both thumbnails"));
             Expect::equal(recorder.visibleCounts.last(), 2, QStringLiteral("visible assets"));
             Expect::equal(recorder.visibleAssetNameBatches.last(), QStringList{"red.png", "green.png"},
                           QStringLiteral("visible names"));
             // Batches and render count have to grow together, because a render's index is used to
             // look up what it showed.
             Expect::equal(recorder.visibleAssetKeyBatches.size(), recorder.renderCount,
                           QStringLiteral("one key batch per render"));

             // The second picture is tapped without a modifier, so the first remains unselected
             // and serves as the counterexample for the ring.
             panel.handleAssetTap(second, Qt::NoModifier);
             const qint64 before = recorder.renderCount;
             const bool redrawn = co_await HostedAssetsViewHarness::waitUntil([&] { return recorder.renderCount > before; });
             Expect::that(redrawn, QStringLiteral("the selection was not drawn"));

             const QString png = folder.filePath(QStringLiteral("assets-panel.png"));
             Expect::that(recorder.writePNG(png), QStringLiteral("the panel could not be grabbed"));
             // The picture is read back from the written file, so the pixel checks cover the PNG
             // output and the drawing together.
             const QImage drawn(png);
             const QColor accent = SystemColors::accent();
             // The threshold asks for a solid patch of the picture's colour, which a few stray
             // pixels of a similar shade would not reach.
             Expect::that(viewSuitePixelsNear(drawn, thumbnailArea(panel, first.assetKey), red) > 1000,
                          QStringLiteral("the red picture is not in its cell"));
             Expect::that(viewSuitePixelsNear(drawn, thumbnailArea(panel, second.assetKey), green) > 1000,
                          QStringLiteral("the green picture is not in its cell"));
             // The strip has 120 pixels, so more than 60 means over half of it is in the accent
             // colour. This leaves room for softened edges.
             Expect::that(viewSuitePixelsNear(drawn, ringArea(panel, second.assetKey), accent) > 60,
                          QStringLiteral("no selection ring around the selected picture"));
             // Exactly zero is required here: one accent pixel over the unselected tile would mean
             // that the ring spilled over or was drawn on the wrong one.
             Expect::equal(viewSuitePixelsNear(drawn, ringArea(panel, first.assetKey), accent), 0,
                           QStringLiteral("ring pixels around the other picture"));
         }},
    };
}

// The assets panel hosted over a view model whose project changes under it: every render
// records one consistent view of what it showed, a picture the project gains is drawn without any
// action on the panel, and a sort chosen through the panel's hook reorders what it shows.
std::vector<TestCase> AssetsViewObservationDiagnosticsTests()
{
    return {
        {QStringLiteral("testThePanelFollowsTheProjectAndItsSortOrder"),
         []() -> QCoro::Task<> {
             QTemporaryDir folder;
             Project project = mixedAssetsProject(folder).project;
             // Created up front but left out of the project, so the panel's first renders can show
             // two pictures and its growth to three can be seen.
             const AssetModel mango = pictureAsset(folder, QStringLiteral("mango.png"), QColor(0xe0, 0xa0, 0x30));
             SavedProjectCapture saves;
             const std::shared_ptr<ProjectViewModel> model = viewModelSavingTo(saves, project);
             EditorStore store;
             HostedAssetsViewHarness harness(store, model);
             const AssetsViewRenderRecorder &recorder = harness.recorder();
             // Waiting for the two-picture state first gives the later change a known starting
             // point, and leaves at least one recorded entry for the last() calls that follow.
             const bool shown = co_await HostedAssetsViewHarness::waitUntil(
                 [&] { return recorder.renderCount > 0 && recorder.visibleCounts.last() == 2; });
             Expect::that(shown, QStringLiteral("the panel never showed the project's two pictures"));

             // This changes the case's own copy. The view model learns of it through the next
             // call, and nothing is called on the panel itself.
             project.draft.timeline.assets.append(mango);
             model->setCurrentProject(project);
             const bool grown = co_await HostedAssetsViewHarness::waitUntil(
                 [&] { return recorder.visibleAssetNameBatches.last().contains(QStringLiteral("mango.png")); });
             Expect::that(grown, QStringLiteral("the picture the project gained was never drawn"));
             Expect::equal(recorder.visibleCounts.last(), 3, QStringLiteral("visible assets after the change"));

             harness.testingHook.triggerSortOrderSelection(AssetSortOrder::alphabetical);
             // Mango was appended last but belongs in the middle, so the expected order differs
             // from the project's zebra, apple, mango.
             const QStringList sorted{QStringLiteral("apple.png"), QStringLiteral("mango.png"), QStringLiteral("zebra.png")};
             const bool reordered =
                 co_await HostedAssetsViewHarness::waitUntil([&] { return recorder.visibleAssetNameBatches.last() == sorted; });
             Expect::that(reordered, QStringLiteral("the alphabetical sort was never drawn: ")
                                         + recorder.visibleAssetNameBatches.last().join(QStringLiteral(", ")));
             // Goes back over the whole record, including renders made between the awaited states,
             // where a panel mixing old and new data would show up.
             for (qsizetype render = 0; render < recorder.renderCount; ++render)
                 Expect::that(recorder.visibleAssetKeyBatches.at(render).size() == recorder.visibleCounts.at(render)
                                  && recorder.visibleAssetNameBatches.at(render).size() == recorder.visibleCounts.at(render),
                              QStringLiteral("render %1 recorded keys, names and count that disagree").arg(render));
         }},
        {QStringLiteral("testTilesDrawTheUploadStateOfTheirFiles"),
         []() -> QCoro::Task<> {
             QTemporaryDir folder;
             const auto [zebra, apple, project] = mixedAssetsProject(folder);
             SavedProjectCapture saves;
             const std::shared_ptr<ProjectViewModel> model = viewModelSavingTo(saves, project);
             EditorStore store;
             HostedAssetsViewHarness harness(store, model);
             const AssetsViewRenderRecorder &recorder = harness.recorder();
             // The tiles are drawn in the panel's sort order, which two pictures made in the same
             // instant can take either way: each file's state is looked up by its key.
             const QList<QUuid> keys{zebra.assetKey, apple.assetKey};
             const auto drawn = [&](const UploadStatuses &expected) {
                 // The condition keeps its own copies of the expected states and the keys, because
                 // it is still polled after this outer lambda has returned. The recorder belongs
                 // to the case and is held by reference.
                 return HostedAssetsViewHarness::waitUntil([&recorder, expected, keys] {
                     // The render count is tested first because last() needs a non-empty list. A
                     // render that does not show both files yet is simply not a match, and polling
                     // goes on.
                     if (recorder.renderCount == 0 || recorder.visibleAssetKeyBatches.last().size() != keys.size())
                         return false;
                     for (qsizetype file = 0; file < keys.size(); ++file) {
                         // Turns the file's key into its position in the latest render, or -1 if
                         // it is not shown. If apple was drawn first, zebra is found at 1 and its
                         // state is read from there.
                         const qsizetype tile = recorder.visibleAssetKeyBatches.last().indexOf(keys.at(file));
                         if (tile < 0 || recorder.failureStatuses.last().value(tile) != expected.at(file))
                             return false;
                     }
                     return true;
                 });
             };
             // A list of two default entries holds two empty optionals, meaning no upload state on
             // either file. This fixes the starting point before the first step sets one.
             Expect::that(co_await drawn(UploadStatuses(2)), QStringLiteral("the tiles never drew the two files without an upload"));

             const std::vector<UploadStateStep> steps = uploadStateSteps(zebra, apple);
             for (const UploadStateStep &step : steps) {
                 // The state is set by file URL while the drawn states are found by asset key, so
                 // the check also covers the link between the two.
                 model->assets().setUploadStatus(step.file, step.status);
                 Expect::that(co_await drawn(step.expected), QStringLiteral("the tiles never drew %1").arg(step.what));
             }
             // value() in the polling condition yields an empty optional for a missing entry,
             // which looks the same as a file without an upload. Comparing the sizes here is what
             // tells a short list from a correct one.
             for (qsizetype render = 0; render < recorder.renderCount; ++render)
                 Expect::equal(recorder.failureStatuses.at(render).size(), qsizetype(recorder.visibleCounts.at(render)),
                               QStringLiteral("upload states recorded at render %1").arg(render));
         }},
    };
}

} // namespace quorvel::SelfTestSuites
