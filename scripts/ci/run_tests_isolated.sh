#!/usr/bin/env bash
# Runs the application's self-test suites, each in a process of its own ("Quorvel --run-tests
# --test-filter=<Suite>") under a time limit, so that a suite's leftover background work never
# reaches the next suite and a hung suite ends without stopping the others.
#
#   scripts/ci/run_tests_isolated.sh [Suite...]
#
# Without arguments every suite below runs. Environment:
#   QUORVEL_APP            the application executable (default: the default build's)
#   QUORVEL_SUITE_TIMEOUT  seconds a suite may take before it is ended (default 600)
# Exits 0 when every suite passed, 1 when any failed or timed out.
set -u

here=$(cd "$(dirname "$0")/../.." && pwd)
app=${QUORVEL_APP:-"$here/build/default/Quorvel.app/Contents/MacOS/Quorvel"}
limit=${QUORVEL_SUITE_TIMEOUT:-600}
default_suites=(BasicTests OpenCodeChatThreadSelfHealServiceTests AssetUploadPipelineTests AssetsViewDiagnosticsTests
                AssetPreprocessingRouterTests ProjectViewModelCloudSyncTests CaptionGenerationTests
                ChatStoreOpenCodeRecoveryTests AssetPickerModalActionDiagnosticsTests
                FIFOPermitLimiterTests GCSFileUploadServiceTests CurrentYAMLStateSerializerServiceTests
                DeliveryContractTests LocalHTTPServerCoreTests WorkspaceAssetWatcherTests
                MentionTextViewDiagnosticsTests
                AssetRehydrationTests ProjectViewModelUploadNotificationTests StabilityPushTests
                CanvasProjectSwitchDiagnosticsTests
                TimelineRulerActionDiagnosticsTests
                TimelineRulerObservationDiagnosticsTests
                AssetPickerModalObservationDiagnosticsTests
                SegmentInspectorActionDiagnosticsTests TrackRowInspectorActionDiagnosticsTests
                EditorLifecycleHostedDiagnosticsTests ChatContentViewUploadStatusInvalidationTests)

case "$limit" in
  ''|*[!0-9]*) echo "QUORVEL_SUITE_TIMEOUT must be a whole number of seconds, not '$limit'" >&2; exit 2 ;;
esac
if [ ! -x "$app" ]; then
  echo "No application at $app (set QUORVEL_APP)" >&2
  exit 2
fi

if [ "$#" -gt 0 ]; then suites=("$@"); else suites=("${default_suites[@]}"); fi

failed=()
for suite in "${suites[@]}"; do
  echo "▶ $suite"
  # TERM at the limit, KILL 10 s later for a process that ignores it.
  timeout --kill-after=10 "$limit" "$app" --run-tests "--test-filter=$suite"
  status=$?
  case "$status" in
    0) echo "✔ $suite passed" ;;
    124|137) echo "⏱ $suite timed out after ${limit} s"; failed+=("$suite") ;;
    *) echo "✘ $suite failed (exit $status)"; failed+=("$suite") ;;
  esac
done

echo "Suites: ${#suites[@]}, failed: ${#failed[@]}"
if [ "${#failed[@]}" -gt 0 ]; then
  printf '  %s\n' "${failed[@]}"
  exit 1
fi
exit 0
