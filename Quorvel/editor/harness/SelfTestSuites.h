/*
 * Declares the lookup from a suite's name to its cases, and the builder functions that the
 * lookup's table refers to. A builder takes no arguments and returns its cases by value, so the
 * caller owns the list. A new suite needs a declaration here, a definition, and a row in the table
 * that casesOf searches; without that row its name gives an empty list.
 */
#pragma once

#include "Quorvel/editor/harness/TestRunner.h"

#include <QString>

#include <vector>

namespace quorvel::SelfTestSuites {

// The cases of the suite named `suiteName`, in run order; none when no suite has that name.
std::vector<TestCase> casesOf(const QString &suiteName);

// The suites kept beside the doubles they drive.
std::vector<TestCase> openCodeChatThreadSelfHealServiceTests();
std::vector<TestCase> assetUploadPipelineTests();
std::vector<TestCase> assetsViewDiagnosticsTests();
std::vector<TestCase> assetPreprocessingRouterTests();
std::vector<TestCase> projectViewModelCloudSyncTests();
std::vector<TestCase> captionGenerationTests();
std::vector<TestCase> chatStoreOpenCodeRecoveryTests();
std::vector<TestCase> assetPickerModalActionDiagnosticsTests();
// The table's key keeps the capitals that the function name drops: this suite is looked up as
// "FIFOPermitLimiterTests".
std::vector<TestCase> fifoPermitLimiterTests();
std::vector<TestCase> gcsFileUploadServiceTests();
std::vector<TestCase> currentYAMLStateSerializerServiceTests();
std::vector<TestCase> deliveryContractTests();
std::vector<TestCase> localHTTPServerCoreTests();
std::vector<TestCase> workspaceAssetWatcherTests();
std::vector<TestCase> mentionTextViewDiagnosticsTests();
std::vector<TestCase> assetRehydrationTests();
std::vector<TestCase> projectViewModelUploadNotificationTests();
std::vector<TestCase> stabilityPushTests();
std::vector<TestCase> canvasProjectSwitchDiagnosticsTests();
std::vector<TestCase> timelineRulerActionDiagnosticsTests();
std::vector<TestCase> timelineRulerObservationDiagnosticsTests();
std::vector<TestCase> assetPickerModalObservationDiagnosticsTests();
std::vector<TestCase> segmentInspectorActionDiagnosticsTests();
std::vector<TestCase> trackRowInspectorActionDiagnosticsTests();
std::vector<TestCase> editorLifecycleHostedDiagnosticsTests();
std::vector<TestCase> chatContentViewUploadStatusInvalidationTests();

} // namespace quorvel::SelfTestSuites
