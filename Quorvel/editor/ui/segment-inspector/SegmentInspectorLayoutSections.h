#pragma once

namespace quorvel {

class SegmentInspectorSections;

// The builders of the transform, video layout, chroma key, clip effects, transition, crop and
// feature zoom sections, with the operations other parts of the inspector call on them.
void installLayoutSections(SegmentInspectorSections &sections);

} // namespace quorvel
