#pragma once

#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/CaptionModels.h"
#include "shared/timeline-model/SegmentGeometryValues.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace quorvel {

// Closures through which the in-app tests drive and read a mounted segment inspector without its
// controls. The inspector pane owns one hook and hands it to every inspector it makes; an
// inspector fills the closures when it appears and empties them when it disappears, but only
// while the hook still carries its own token: the last inspector to appear keeps the hook.
class SegmentInspectorTestingHook {
public:
    std::function<void(bool)> setWordsAndTimingModalPresented;
    std::function<void()> triggerOpenWordsAndTimingModal;
    std::function<void()> triggerApplyWordsAndTimingModalEdits;
    std::function<void(const QList<CaptionWordModel> &)> setCaptionWords;
    std::function<QList<CaptionWordModel>()> currentCaptionWords;
    std::function<bool()> currentWordsAndTimingModalPresented;
    std::function<void(const QString &)> setCurrentText;
    std::function<void(const QString &)> setCaptionQuickTextDraft;
    std::function<QString()> currentText;
    std::function<QString()> currentAssetPath;
    std::function<double()> currentTargetStart;
    std::function<double()> currentDurationSeconds;
    std::function<void()> triggerAssetPickerOpen;
    // Not filled on appearance: opening the asset picker fills it; any disappearance clears it.
    std::function<void(const AssetModel &)> triggerSelectAssetFromPicker;
    std::function<bool()> currentAssetPickerPresented;
    std::function<void(bool)> setCropEnabled;
    std::function<void()> triggerCropToggle;
    std::function<void(const SegmentCropRect &)> triggerCropCommit;
    std::function<bool()> currentCropEnabled;
    std::function<SegmentCropRect()> currentCropRect;
    std::function<void()> triggerTransitionToggle;
    std::function<void()> triggerZoomToggle;
    std::function<void()> triggerZoomCommit;
    std::function<bool()> currentTransitionEnabled;
    std::function<bool()> currentZoomEnabled;
    std::function<double()> currentZoomDurationSeconds;
    std::function<bool()> currentZoomControlsVisible;
    std::function<bool()> currentSegmentHasTransition;
    // The token of the inspector that filled the closures.
    std::optional<QUuid> installationToken;

    // Empties the hook when `token` is the installer's; another token leaves it to its installer.
    void uninstall(const QUuid &token);
    // The token and all 28 closures emptied.
    void reset();
    // Whether every closure is empty.
    bool isEmpty() const;
};

} // namespace quorvel
