/*
 * Keeps at most one content builder per section in a map: setting a section again replaces its
 * builder, and looking up an unset one gives null.
 */
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorSections.h"

namespace quorvel {

SegmentInspectorSections &SegmentInspectorSections::set(InspectorSection section, Builder builder)
{
    m_builders[section] = std::move(builder);
    return *this;
}

const SegmentInspectorSections::Builder *SegmentInspectorSections::builder(InspectorSection section) const
{
    const auto found = m_builders.find(section);
    return found == m_builders.end() ? nullptr : &found->second;
}

} // namespace quorvel
