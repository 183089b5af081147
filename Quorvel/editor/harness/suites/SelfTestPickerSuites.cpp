/*
 * Drives an asset picker through real mouse events and through its testing hook, and checks what
 * arrives at a spy coordinator. The case fills a store, hosts the picker with a video filter and
 * waits until the rows have rectangles, since a click needs a row to aim at. It then picks, picks
 * again and cancels in that order, each check building on the state the spy kept from the step
 * before.
 */
#include "Quorvel/editor/harness/suites/SelfTestSuites.h"

#include "Quorvel/editor/harness/diagnostics/AssetPickerDiagnosticsSupport.h"
#include "Quorvel/editor/harness/diagnostics/AssetsViewDiagnosticsSupport.h"
#include "shared/config/SelfTestExpect.h"
#include "Quorvel/editor/store/EditorStore.h"

#include <QCoreApplication>
#include <QMouseEvent>

namespace quorvel::SelfTestSuites {

namespace {

namespace Expect = SelfTestExpect;

// The key is new on every call, and the checks compare keys, so the case holds on to the returned
// assets.
AssetModel pickerAsset(const QString &name, AssetModelType type)
{
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile(QStringLiteral("/picker/") + name);
    fields.type = type;
    AssetModel asset = AssetModel::make(fields);
    // Assigned on the finished asset, after make, so the state does not pass through make.
    asset.runtimeCheckpointState = {true, true, true, true, std::nullopt};
    return asset;
}

// A left click as the window system delivers it: press, then release, at `point` of `widget`.
void clickWithMouse(QWidget *widget, const QPoint &point)
{
    const QPointF local(point);
    const QPointF global(widget->mapToGlobal(point));
    // sendEvent delivers before it returns and does not take ownership, so the event can live on
    // the stack and the caller can check the result right after the click.
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    // The buttons argument lists what is still held after the event: the left button for the
    // press, none for the release.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

} // namespace

// The asset picker hosted in a window over a store of three assets, its choices reported to a
// spy coordinator: clicks on rows, the picker's own selection and its cancel.
std::vector<TestCase> AssetPickerModalActionDiagnosticsTests()
{
    return {
        {QStringLiteral("testPicksAndCancelsReachTheCoordinator"),
         []() -> QCoro::Task<> {
             const AssetModel first = pickerAsset(QStringLiteral("intro.mp4"), AssetModelType::video);
             const AssetModel second = pickerAsset(QStringLiteral("outro.mp4"), AssetModelType::video);
             // The one asset that the video filter must keep out of the list.
             const AssetModel tone = pickerAsset(QStringLiteral("tone.wav"), AssetModelType::audio);
             EditorStore store;
             store.assetList().setAssets({first, second, tone});
             CoordinatorSpy spy;
             // The harness gets a pointer to the spy, which is declared first and so outlives it.
             HostedAssetPickerHarness harness(store, &spy, AssetModelType::video);
             AssetPickerModalView &picker = harness.picker();

             // The second video is the last row expected, so its rectangle shows that the list is
             // filled.
             const bool listed = co_await AssetsViewDiagnosticsSupport::HostedAssetsViewHarness::waitUntil(
                 [&] { return !picker.rowRect(second.assetKey).isEmpty(); });
             Expect::that(listed, QStringLiteral("the picker never listed the videos"));
             Expect::equal(harness.testingHook.currentFilteredAssetKeys(), (QList<QUuid>{first.assetKey, second.assetKey}),
                           QStringLiteral("videos listed"));

             // A click on the first row, then the picker's own selection of the second.
             clickWithMouse(picker.assetList(), picker.rowRect(first.assetKey).center());
             Expect::that(spy.selectedAssetKey == first.assetKey, QStringLiteral("the clicked row was not reported"));
             // This pick sends no mouse event; it must reach the same spy field and overwrite the
             // clicked key.
             harness.testingHook.triggerAssetSelection(second.assetKey);
             Expect::that(spy.selectedAssetKey == second.assetKey, QStringLiteral("a later pick did not replace the first"));

             harness.testingHook.triggerCancel();
             Expect::equal(spy.cancelCount, 1, QStringLiteral("cancels"));
             // The spy keeps the last pick, so a cancel that reported an empty or different key
             // would show here.
             Expect::that(spy.selectedAssetKey == second.assetKey, QStringLiteral("a cancel changed the pick"));
             // Two picks and a cancel must leave the window open; the picker only reports them.
             Expect::that(harness.window().isVisible(), QStringLiteral("the picker closed its own window"));
         }},
    };
}

} // namespace quorvel::SelfTestSuites
