/*
 * Holds small stateless conversions for the inspector's controls: target ids to and from their raw
 * texts, typed colours, asset names, slider positions and short ids. One table serves both
 * directions of the id lookup and the list of ids, so these agree with each other.
 */
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorFieldHelpers.h"

#include "Quorvel/editor/store/EditorStore.h"

namespace quorvel {

namespace {

struct CanaryName {
    InspectorCanaryTargetID id;
    const char *raw;
};

// A new enumerator needs a row here; without one rawValue returns an empty string and the list of
// ids leaves it out.
constexpr CanaryName canaryNames[] = {
    {InspectorCanaryTargetID::paneTabPicker, "paneTabPicker"},
    {InspectorCanaryTargetID::trimMode, "trimMode"},
    {InspectorCanaryTargetID::speedValueField, "speedValueField"},
    {InspectorCanaryTargetID::volumeValueField, "volumeValueField"},
    {InspectorCanaryTargetID::clipInField, "clipInField"},
    {InspectorCanaryTargetID::clipOutField, "clipOutField"},
};

} // namespace

QString rawValue(InspectorCanaryTargetID id)
{
    for (const CanaryName &name : canaryNames)
        if (name.id == id)
            return QString::fromLatin1(name.raw);
    return {};
}

std::optional<InspectorCanaryTargetID> inspectorCanaryTargetID(const QString &raw)
{
    for (const CanaryName &name : canaryNames)
        if (raw == QLatin1String(name.raw))
            return name.id;
    return std::nullopt;
}

const QList<InspectorCanaryTargetID> &allInspectorCanaryTargetIDs()
{
    // Built on the first call and kept, so the returned reference stays valid; the ids follow the
    // table's order.
    static const QList<InspectorCanaryTargetID> all = [] {
        QList<InspectorCanaryTargetID> ids;
        for (const CanaryName &name : canaryNames)
            ids.append(name.id);
        return ids;
    }();
    return all;
}

namespace InspectorFields {

std::optional<QString> normalizedHexColor(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (trimmed.startsWith(QLatin1Char('#')))
        return trimmed;
    // " ff8800 " becomes "#ff8800".
    return QLatin1Char('#') + trimmed;
}

QString linkedAssetName(const EditorStore &store, const SegmentModel &segment)
{
    if (!segment.assetKey)
        return {};
    for (const AssetModel &asset : store.assetList().assets())
        if (asset.assetKey == *segment.assetKey)
            return asset.displayFileName();
    return {};
}

// Each pair undoes the other. A y offset of 0.5 shows as (1 - 0.5) * 0.5 = 0.25, and 1 - 0.25 * 2
// gives 0.5 again; offset 0 sits at 0.5 on both sliders. Nothing is clamped, so an offset of 3
// gives an x position of 2.
double xSliderValue(double transformX) { return (transformX + 1) * 0.5; }
double transformXFromSlider(double sliderValue) { return sliderValue * 2 - 1; }
double ySliderValue(double transformY) { return (1 - transformY) * 0.5; }
double transformYFromSlider(double sliderValue) { return 1 - sliderValue * 2; }

QString shortID(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper().left(8);
}

} // namespace InspectorFields

} // namespace quorvel
