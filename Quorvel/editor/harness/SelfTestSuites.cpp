/*
 * Maps a suite's name to the function that builds its cases, and defines two small suites that
 * check the harness itself. A lookup through casesOf finds the builder in a table and calls it, so
 * no case is built before its suite is asked for. The builders defined here are local to the file;
 * the rest are declared in the header and only referred to. A case is a name and a callable that
 * returns a task, and it reports a broken expectation through SelfTestExpect::that.
 */
#include "Quorvel/editor/harness/SelfTestSuites.h"

#include "Quorvel/editor/harness/SelfTestExpect.h"
#include "Quorvel/editor/harness/TestContext.h"
#include "shared/config/FeatureFlags.h"

#include <QGuiApplication>

#include <functional>
#include <map>

namespace quorvel::SelfTestSuites {

namespace {

// The run itself: the process is a self-test run, hidden on the offscreen platform unless asked
// to be visible, and every case starts with an empty clean-up context.
std::vector<TestCase> basicTests()
{
    // The second and third cases work as a pair: the second leaves a tear-down action in its
    // context, and the third fails if that action is still there. Swapped, the check for a
    // carried-over context would be lost.
    return {
        {QStringLiteral("testHiddenRunUsesOffscreenPlatform"),
         []() -> QCoro::Task<> {
             // A visible run skips the check, so there the case passes on whatever platform is in
             // use.
             if (FeatureFlags::isHiddenTestRun())
                 SelfTestExpect::that(QGuiApplication::platformName() == QStringLiteral("offscreen"),
                            "a hidden run is not on the offscreen platform");
             co_return;
         }},
        {QStringLiteral("testEveryCaseStartsWithAnEmptyContext"),
         []() -> QCoro::Task<> {
             // The check comes before addTearDown; the other way round it would find the action
             // this very case adds.
             SelfTestExpect::that(TestContext::current().tearDownActions.empty(), "the clean-up context was not fresh");
             // The action has nothing to do when it runs. What counts is that the list is no
             // longer empty when this case ends.
             TestContext::current().addTearDown([]() -> QCoro::Task<> { co_return; });
             co_return;
         }},
        {QStringLiteral("testContextIsFreshAgain"),
         []() -> QCoro::Task<> {
             SelfTestExpect::that(TestContext::current().tearDownActions.empty(), "the clean-up context was not fresh");
             co_return;
         }},
    };
}

// The runner's own report, checked from outside: one passing case, then one that fails on
// purpose, so the failure lines, the "Failed tests:" block and exit code 1 can be seen.
std::vector<TestCase> runnerReportingTests()
{
    return {
        {QStringLiteral("testPassingCase"), []() -> QCoro::Task<> { co_return; }},
        {QStringLiteral("testFailingCase"),
         []() -> QCoro::Task<> {
             // The condition is a constant, so a run that includes this suite has at least one
             // failure.
             SelfTestExpect::that(false, "expected failure of the reporting suite");
             co_return;
         }},
    };
}

} // namespace

// Names match exactly, case included: "BasicTests" finds its suite, while "basictests" gives an
// empty list. A caller can't tell an unknown name from a suite without cases.
std::vector<TestCase> casesOf(const QString &suiteName)
{
    // Built on the first call and kept for later ones. A name entered twice would keep just one of
    // its builders, with no error.
    static const std::map<QString, std::function<std::vector<TestCase>()>> suites{
        {QStringLiteral("BasicTests"), basicTests},
        {QStringLiteral("TestRunnerReportingTests"), runnerReportingTests},
        {QStringLiteral("OpenCodeChatThreadSelfHealServiceTests"), openCodeChatThreadSelfHealServiceTests},
        {QStringLiteral("AssetUploadPipelineTests"), assetUploadPipelineTests},
        {QStringLiteral("AssetsViewDiagnosticsTests"), assetsViewDiagnosticsTests},
        {QStringLiteral("AssetPreprocessingRouterTests"), assetPreprocessingRouterTests},
        {QStringLiteral("ProjectViewModelCloudSyncTests"), projectViewModelCloudSyncTests},
        {QStringLiteral("CaptionGenerationTests"), captionGenerationTests},
        {QStringLiteral("ChatStoreOpenCodeRecoveryTests"), chatStoreOpenCodeRecoveryTests},
        {QStringLiteral("AssetPickerModalActionDiagnosticsTests"), assetPickerModalActionDiagnosticsTests},
        {QStringLiteral("FIFOPermitLimiterTests"), fifoPermitLimiterTests},
        {QStringLiteral("GCSFileUploadServiceTests"), gcsFileUploadServiceTests},
        {QStringLiteral("CurrentYAMLStateSerializerServiceTests"), currentYAMLStateSerializerServiceTests},
        {QStringLiteral("DeliveryContractTests"), deliveryContractTests},
        {QStringLiteral("LocalHTTPServerCoreTests"), localHTTPServerCoreTests},
        {QStringLiteral("WorkspaceAssetWatcherTests"), workspaceAssetWatcherTests},
        {QStringLiteral("MentionTextViewDiagnosticsTests"), mentionTextViewDiagnosticsTests},
        {QStringLiteral("AssetRehydrationTests"), assetRehydrationTests},
        {QStringLiteral("ProjectViewModelUploadNotificationTests"), projectViewModelUploadNotificationTests},
        {QStringLiteral("StabilityPushTests"), stabilityPushTests},
        {QStringLiteral("CanvasProjectSwitchDiagnosticsTests"), canvasProjectSwitchDiagnosticsTests},
        {QStringLiteral("TimelineRulerActionDiagnosticsTests"), timelineRulerActionDiagnosticsTests},
        {QStringLiteral("TimelineRulerObservationDiagnosticsTests"), timelineRulerObservationDiagnosticsTests},
        {QStringLiteral("AssetPickerModalObservationDiagnosticsTests"), assetPickerModalObservationDiagnosticsTests},
        {QStringLiteral("SegmentInspectorActionDiagnosticsTests"), segmentInspectorActionDiagnosticsTests},
        {QStringLiteral("TrackRowInspectorActionDiagnosticsTests"), trackRowInspectorActionDiagnosticsTests},
        {QStringLiteral("EditorLifecycleHostedDiagnosticsTests"), editorLifecycleHostedDiagnosticsTests},
        {QStringLiteral("ChatContentViewUploadStatusInvalidationTests"), chatContentViewUploadStatusInvalidationTests},
    };
    const auto suite = suites.find(suiteName);
    // The builder runs anew at each lookup, so callers get separate lists. The end() test must
    // come first, as there is no builder to call for an unknown name.
    return suite == suites.end() ? std::vector<TestCase>{} : suite->second();
}

} // namespace quorvel::SelfTestSuites
