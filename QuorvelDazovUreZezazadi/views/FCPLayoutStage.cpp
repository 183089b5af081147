/*
 * Pure functions that turn a measured width and height into a stage, a frame and the accordions'
 * open state. Nothing is kept between calls: the user's override and the running tree height come
 * in as arguments.
 */
#include "QuorvelDazovUreZezazadi/views/FCPLayoutStage.h"

#include <algorithm>

namespace quorvel {

FCPStageChoice chooseLayoutStage(double width)
{
    // Widths of 1 or less fail this test and fall through to mini. So 159 gives the band, 160
    // mini, 400 and 620 floor, and 620.5 full.
    if (width > 1 && width < 160)
        return FCPBelowFloorBand{};
    if (width < 400)
        return FCPLayoutStage::mini;
    if (width <= 620)
        return FCPLayoutStage::floor;
    return FCPLayoutStage::full;
}

FCPStageSizing stageSizing(double width, double height)
{
    FCPStageSizing sizing;
    sizing.contentWidth = width > 1 ? width : 1;
    // A height of 300 scrolls 560 of content in a viewport of 300; a height of 0 or 1 gets 560
    // without scrolling.
    if (height > 1 && height < minimumStageHeight) {
        sizing.contentHeight = minimumStageHeight;
        sizing.scrolls = true;
        sizing.viewportHeight = height;
    } else {
        sizing.contentHeight = std::max(height, minimumStageHeight);
    }
    return sizing;
}

std::optional<FCPAccordionDefaults> accordionDefaults(FCPLayoutStage stage)
{
    switch (stage) {
    case FCPLayoutStage::mini: return std::nullopt;
    case FCPLayoutStage::floor: return FCPAccordionDefaults{false, false};
    case FCPLayoutStage::full: return FCPAccordionDefaults{true, false};
    }
    return std::nullopt;
}

bool expansion(const std::optional<bool> &userOverride, bool stageDefault)
{
    return userOverride.value_or(stageDefault);
}

double combineAssetTreeHeight(double current, double next) { return std::max(current, next); }

double assetTreeFrameHeight(double contentHeight, double maxHeight) { return std::min(contentHeight, maxHeight); }

} // namespace quorvel
