#pragma once

#include <QString>

#include <optional>

namespace quorvel {

// One selected timeline clip matched to the story element of a project export that it shows:
// the element, the media asset and resource it uses, and its ranges in seconds.
struct QuorvelFinalCutMatchedTimelineSegment {
    QString clipName;
    QString elementName;
    QString elementKind;
    QString moniker;
    std::optional<QString> assetName;
    std::optional<QString> assetUID;
    std::optional<QString> assetSourceURLString;
    std::optional<QString> resourceName;
    std::optional<QString> resourceUID;
    double timelineStartSeconds = 0;
    double sourceStartSeconds = 0;
    double durationSeconds = 0;

    bool operator==(const QuorvelFinalCutMatchedTimelineSegment &) const = default;
};

} // namespace quorvel
