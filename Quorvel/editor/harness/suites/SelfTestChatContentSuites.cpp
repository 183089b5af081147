/*
 * Drives a hosted chat view through a series of upload statuses and checks both what each render
 * recorded and what was finally drawn. Assets go in through the chat store and statuses through
 * the view model; the recorder hooked to the view logs a status list and a count for the renders
 * that follow. The steps build on one another, and the closing pixel checks need the state the
 * last step leaves: success on the first chip, failure on the second.
 */
#include "Quorvel/editor/harness/suites/SelfTestSuites.h"

#include "Quorvel/editor/harness/diagnostics/ChatContentDiagnosticsSupport.h"
#include "Quorvel/editor/harness/diagnostics/EditorLifecycleDiagnosticsSupport.h"
#include "shared/config/SelfTestExpect.h"
#include "Quorvel/editor/services/chat-store/ChatStore.h"
#include "Quorvel/editor/ui/chat-view/attachments/AttachedAssetsBar.h"

namespace quorvel::SelfTestSuites {

namespace {

namespace Expect = SelfTestExpect;
namespace Lifecycle = EditorLifecycleDiagnosticsSupport;
using EditorLifecycleDiagnosticsSupport::HostedWindowHarness;
using EditorLifecycleDiagnosticsSupport::LifecycleContext;
using EditorLifecycleDiagnosticsSupport::pixelsNear;
using ChatContentStatuses = QList<std::optional<UploadUIStatusModel>>;

// The chip's success mark.
const QColor chatContentSuiteGreen(48, 209, 88);

// Pixels of orange ink: the warning mark is a thin outline, so on the dark chip most of its pixels
// are orange blended with the surface. Judged by hue (red well over blue, green between), not by
// distance to the pure colour, which only the few fully covered pixels reach.
int orangeInkPixels(const QImage &image, const QRect &rect)
{
    int count = 0;
    // Clipping keeps pixelColor within valid coordinates. An area wholly outside the image becomes
    // an empty rectangle whose bottom lies above its top, so the loops do not run and the result
    // is 0.
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const int red = pixel.red(), green = pixel.green(), blue = pixel.blue();
            // The last two tests keep green between 0.4 and 0.8 of red in whole numbers. A blended
            // pixel of (150, 95, 30) counts: red minus blue is 120, and 950 lies between 600 and
            // 1200. Greys fail because red and blue are equal, and the success green fails because
            // its red is only 48.
            if (red >= 90 && red - blue >= 60 && green * 10 >= red * 4 && green * 10 <= red * 8)
                ++count;
        }
    }
    return count;
}


} // namespace

// The chat screen hosted over a project of two ffmpeg clips, both attached to the composer: each
// upload status the view model announces redraws the chips, and the marks are in their pixels.
std::vector<TestCase> ChatContentViewUploadStatusInvalidationTests()
{
    return {
        {QStringLiteral("testChipsRedrawWithEveryUploadStatus"),
         []() -> QCoro::Task<> {
             const std::shared_ptr<LifecycleContext> context = LifecycleContext::makeForCurrentCase();
             QCoro::Task<Project> opening =
                 context->openProject(QStringLiteral("EditorLifecycleHosted-ChatChips"),
                                      {{QColor(0x20, 0x60, 0xe0), 1}, {QColor(0xf0, 0x90, 0x20), 1}});
             const Project project = co_await opening;
             const QList<AssetModel> assets = project.draft.timeline.assets;
             ChatStore::Configuration configuration;
             configuration.shouldPerformStartupWork = false;
             // The handler drops the sound name it is given, so a sound asked for through it stays
             // silent.
             configuration.playSound = [](const QString &) {};
             ChatStore chat(std::move(configuration));
             ChatContentView::Services services;
             services.projectViewModel = context->viewModel;
             auto *view = new ChatContentView(chat, false, std::move(services));
             HostedWindowHarness window(view, {720, 640}, QStringLiteral("Chat"));
             // Locals are destroyed in reverse order: the recorder goes first, then the window,
             // and after them the store the view was built over. Keep these declarations in this
             // order.
             HostedChatContentRenderRecorder recorder(*view);

             // The assets are attached only once the recorder is in place, so that the render
             // showing them can be recorded.
             chat.attachmentState().setAttachedAssets(assets);
             // Two chips in the bar are not enough; the latest recorded render must cover both as
             // well. The render count is tested before last() is called, because last() needs a
             // list that is not empty.
             QCoro::Task<> attached = Lifecycle::expectEventually([&] {
                 return view->assetsBar()->chips().size() == 2 && recorder.renderCount > 0
                        && recorder.recordedStatuses.last().size() == 2;
             }, QStringLiteral("the bar never drew both attached clips"));
             co_await attached;
             // An empty optional stands for a chip without a status, which is a state apart from
             // uploading, success and failure.
             Expect::that(recorder.recordedStatuses.last() == ChatContentStatuses{std::nullopt, std::nullopt},
                          QStringLiteral("a status before any upload"));

             // One status change and its expected result: `asset` indexes the attached assets,
             // `shown` is the whole list across both chips and not just the changed entry, and
             // `count` is how many entries of `shown` hold a value.
             struct Step {
                 QString name;
                 qsizetype asset;
                 UploadUIStatusModel status;
                 ChatContentStatuses shown;
                 int count;
             };
             // The order matters, because each list carries earlier results along. The second row
             // replaces a status, so its count stays 1; the third adds one on the other chip while
             // the first must still show success, which makes 2.
             const QList<Step> steps{
                 {QStringLiteral("first uploading"), 0, UploadUIStatusModel::uploading,
                  {UploadUIStatusModel::uploading, std::nullopt}, 1},
                 {QStringLiteral("first uploaded"), 0, UploadUIStatusModel::success,
                  {UploadUIStatusModel::success, std::nullopt}, 1},
                 {QStringLiteral("second failed"), 1, UploadUIStatusModel::failure,
                  {UploadUIStatusModel::success, UploadUIStatusModel::failure}, 2},
             };
             for (const Step &step : steps) {
                 // Read before the status is set. Read afterwards, it could already include the
                 // redraw, and the wait would then ask for one more.
                 const qint64 before = recorder.renderCount;
                 context->viewModel->assets().setUploadStatus(assets[step.asset].fileURL, step.status);
                 // Both halves are needed: the higher count proves that a redraw took place, and
                 // the list proves that it showed the new status. A redraw that still carries the
                 // old list keeps the wait going.
                 QCoro::Task<> redrawn = Lifecycle::expectEventually(
                     [&] { return recorder.renderCount > before && recorder.recordedStatuses.last() == step.shown; },
                     step.name + QStringLiteral(": the chips were not redrawn with the new status"));
                 co_await redrawn;
                 Expect::equal(recorder.recordedUploadStatusCounts.last(), step.count,
                               step.name + QStringLiteral(": chips showing a status"));
             }
             // Both logs must have exactly one entry per render; this is also what lets the waits
             // above pair the render count with the last recorded list.
             Expect::equal(recorder.recordedStatuses.size(), recorder.renderCount, QStringLiteral("statuses recorded"));
             Expect::equal(recorder.recordedUploadStatusCounts.size(), recorder.renderCount,
                           QStringLiteral("counts recorded"));

             // The marks as drawn: green on the uploaded chip only, orange on the failed one only.
             const QList<AttachmentChip *> chips = view->assetsBar()->chips();
             // A single image serves the four checks below, so they judge the same frame.
             const QImage drawn = recorder.grab();
             // Maps the chip's own corner into the bar, which gives a rectangle in the bar's
             // coordinates, the ones used to search the image.
             const auto area = [&](const AttachmentChip *chip) {
                 return QRect(chip->mapTo(view->assetsBar(), QPoint(0, 0)), chip->size());
             };
             // Presence asks for more than five pixels, so a few stray ones do not pass for a
             // mark, whereas absence on the other chip has to be exactly zero.
             Expect::that(pixelsNear(drawn, area(chips[0]), chatContentSuiteGreen) > 5,
                          QStringLiteral("no success mark on the uploaded clip"));
             Expect::equal(pixelsNear(drawn, area(chips[1]), chatContentSuiteGreen), 0,
                           QStringLiteral("success pixels on the failed clip"));
             Expect::that(orangeInkPixels(drawn, area(chips[1])) > 5,
                          QStringLiteral("no failure mark on the failed clip"));
             Expect::equal(orangeInkPixels(drawn, area(chips[0])), 0,
                           QStringLiteral("failure pixels on the uploaded clip"));
         }},
    };
}

} // namespace quorvel::SelfTestSuites
