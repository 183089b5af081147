/*
 * Empties the hook as a unit and reports whether it holds a closure. Both ways of clearing end in
 * reset, which assigns a default-constructed hook, so the token goes together with the closures.
 */
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorTestingHook.h"

namespace quorvel {

void SegmentInspectorTestingHook::uninstall(const QUuid &token)
{
    // A hook without a token matches nothing, so a second uninstall with the same token does
    // nothing.
    if (installationToken && *installationToken == token)
        reset();
}

void SegmentInspectorTestingHook::reset()
{
    *this = SegmentInspectorTestingHook();
}

bool SegmentInspectorTestingHook::isEmpty() const
{
    // The token isn't consulted: a hook that carries one but has no closure counts as empty.
    return !setWordsAndTimingModalPresented && !triggerOpenWordsAndTimingModal && !triggerApplyWordsAndTimingModalEdits
           && !setCaptionWords && !currentCaptionWords && !currentWordsAndTimingModalPresented && !setCurrentText
           && !setCaptionQuickTextDraft && !currentText && !currentAssetPath && !currentTargetStart
           && !currentDurationSeconds && !triggerAssetPickerOpen && !triggerSelectAssetFromPicker
           && !currentAssetPickerPresented && !setCropEnabled && !triggerCropToggle && !triggerCropCommit
           && !currentCropEnabled && !currentCropRect && !triggerTransitionToggle && !triggerZoomToggle
           && !triggerZoomCommit && !currentTransitionEnabled && !currentZoomEnabled && !currentZoomDurationSeconds
           && !currentZoomControlsVisible && !currentSegmentHasTransition;
}

} // namespace quorvel
