#pragma once

#include "shared/timeline-model/SegmentModel.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

class EditorStore;

// Stable names of inspector controls for the in-app test harness; the raw texts never change.
enum class InspectorCanaryTargetID { paneTabPicker, trimMode, speedValueField, volumeValueField, clipInField, clipOutField };

QString rawValue(InspectorCanaryTargetID id);
// Exactly one of the six raw texts (case-sensitive), else none.
std::optional<InspectorCanaryTargetID> inspectorCanaryTargetID(const QString &raw);
const QList<InspectorCanaryTargetID> &allInspectorCanaryTargetIDs();

namespace InspectorFields {

// A typed colour code trimmed, with "#" put in front when missing; none when nothing is left.
// The digits themselves are not checked.
std::optional<QString> normalizedHexColor(const QString &text);

// The display file name of the first project asset with the segment's asset key; "" without a
// key or when no asset has it.
QString linkedAssetName(const EditorStore &store, const SegmentModel &segment);

// The transform sliders show positions in 0…1 for offsets stored in −1…1; y is inverted, so the
// top of the Y slider's range is the bottom of the canvas.
double xSliderValue(double transformX);
double transformXFromSlider(double sliderValue);
double ySliderValue(double transformY);
double transformYFromSlider(double sliderValue);

// The first 8 characters of the id's upper-case text, as diagnostics name a segment.
QString shortID(const QUuid &id);

} // namespace InspectorFields

} // namespace quorvel
