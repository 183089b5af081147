#pragma once

// The panel's layout stages: which arrangement a given width gets, how the chosen view is sized
// against the offered height, and the accordion expansion that follows the user's choice.

#include <optional>
#include <variant>

namespace quorvel {

enum class FCPLayoutStage { mini, floor, full };

// Shown instead of any stage when the panel is too narrow to be usable.
struct FCPBelowFloorBand {
    bool operator==(const FCPBelowFloorBand &) const = default;
};

using FCPStageChoice = std::variant<FCPBelowFloorBand, FCPLayoutStage>;

// A width of 1 or less has not been measured yet and gets the mini stage, not the notice.
FCPStageChoice chooseLayoutStage(double width);

// The frame of the chosen view and whether it sits in a vertical scroll view of the offered height.
struct FCPStageSizing {
    double contentWidth = 1;
    double contentHeight = 560;
    bool scrolls = false;
    double viewportHeight = 0; // only meaningful when scrolls
    bool operator==(const FCPStageSizing &) const = default;
};

inline constexpr double minimumStageHeight = 560;

FCPStageSizing stageSizing(double width, double height);

// The accordions a stage shows open until the user chooses; mini shows none.
struct FCPAccordionDefaults {
    bool chatsExpanded = false;
    bool assetsExpanded = false;
};
std::optional<FCPAccordionDefaults> accordionDefaults(FCPLayoutStage stage);

// The user's open-or-closed choice wins over the stage default; both stages read one override.
bool expansion(const std::optional<bool> &userOverride, bool stageDefault);

// Asset tree height: several reports keep the largest, no report is 0, and the tree is capped.
double combineAssetTreeHeight(double current, double next);
double assetTreeFrameHeight(double contentHeight, double maxHeight = 260);

} // namespace quorvel
