/*
 * Holds the fixed catalogue of inspector sections: one table gives both the raw names and the list
 * of all sections, and a set of per-type lists gives what each segment type shows. The lists are
 * function-local statics, built on the first call and handed out by reference, so callers can keep
 * the reference for the rest of the run. Nothing here depends on the state of a segment, just on
 * its type.
 */
#include "Quorvel/editor/ui/segment-inspector/shell/InspectorSection.h"

namespace quorvel {

namespace {

struct SectionName {
    InspectorSection section;
    const char *raw;
};

// Rows must stand in the order of the enum, with none left out, because rawValue() uses the enum
// value as the index. A raw name may differ from its enumerator: transform is "Location".
constexpr SectionName sectionNames[] = {
    {InspectorSection::header, "Header"},
    {InspectorSection::tools, "Tools"},
    {InspectorSection::transform, "Location"},
    {InspectorSection::video, "Video"},
    {InspectorSection::videoFilters, "Filters"},
    {InspectorSection::beautyFilters, "Retouch"},
    {InspectorSection::clipEffects, "Clip Effects"},
    {InspectorSection::transition, "Transition"},
    {InspectorSection::crop, "Crop"},
    {InspectorSection::audio, "Audio"},
    {InspectorSection::text, "Text"},
    {InspectorSection::font, "Font"},
    {InspectorSection::background, "Background"},
    {InspectorSection::border, "Border"},
    {InspectorSection::caption, "Caption"},
    {InspectorSection::effects, "Effects"},
    {InspectorSection::featureZoom, "Zoom"},
    {InspectorSection::chromaKey, "Chroma Key"},
    {InspectorSection::actions, "Actions"},
    {InspectorSection::bulkApply, "Bulk Apply"},
};

} // namespace

QString rawValue(InspectorSection section)
{
    // No search and no bounds check: transform has the value 2, so it reads the third row and
    // gives "Location".
    return QString::fromLatin1(sectionNames[int(section)].raw);
}

const QList<InspectorSection> &allInspectorSections()
{
    // Built from the table, so a section added there appears here without a second list to
    // maintain.
    static const QList<InspectorSection> all = [] {
        QList<InspectorSection> sections;
        for (const SectionName &name : sectionNames)
            sections.append(name.section);
        return sections;
    }();
    return all;
}

const QList<InspectorSection> &sectionOrder(AssetModelType type)
{
    using S = InspectorSection;
    static const QList<S> video{S::header,     S::tools, S::video,        S::transform,     S::featureZoom, S::transition,
                                S::crop,       S::videoFilters, S::clipEffects, S::beautyFilters, S::chromaKey};
    static const QList<S> image{S::header, S::tools,         S::transform, S::transition, S::clipEffects,
                                S::crop,   S::beautyFilters, S::chromaKey, S::actions};
    static const QList<S> sticker{S::header, S::tools, S::transform, S::crop};
    static const QList<S> audio{S::header, S::tools, S::audio};
    static const QList<S> text{S::header, S::text, S::font, S::background, S::border, S::effects, S::transform};
    static const QList<S> caption{S::header, S::caption, S::font, S::background, S::border, S::effects, S::transform};
    static const QList<S> subtitle{S::header, S::transform};
    switch (type) {
    case AssetModelType::video: return video;
    case AssetModelType::image: return image;
    case AssetModelType::sticker: return sticker;
    case AssetModelType::audio: return audio;
    case AssetModelType::text: return text;
    case AssetModelType::caption: return caption;
    case AssetModelType::subtitle: return subtitle;
    }
    // Reached for a value outside the enumerators above; it gets the short subtitle list, header
    // and transform.
    return subtitle;
}

} // namespace quorvel
