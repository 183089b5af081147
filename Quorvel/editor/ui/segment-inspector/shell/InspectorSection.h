#pragma once

#include "shared/process/AssetModelType.h"

#include <QList>
#include <QString>

namespace quorvel {

// The sections of the segment inspector, in the order of all cases; a section is known by its
// raw value, which is also its name in the mount diagnostics.
enum class InspectorSection {
    header,
    tools,
    transform,
    video,
    videoFilters,
    beautyFilters,
    clipEffects,
    transition,
    crop,
    audio,
    text,
    font,
    background,
    border,
    caption,
    effects,
    featureZoom,
    chromaKey,
    actions,
    bulkApply,
};

QString rawValue(InspectorSection section);
const QList<InspectorSection> &allInspectorSections();
// The fixed list of sections a segment type offers, in display order (bulk apply in none).
const QList<InspectorSection> &sectionOrder(AssetModelType type);

} // namespace quorvel
