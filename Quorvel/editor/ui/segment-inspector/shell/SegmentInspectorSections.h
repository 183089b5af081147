#pragma once

#include "Quorvel/editor/ui/segment-inspector/shell/InspectorSection.h"

#include <QWidget>

#include <functional>
#include <map>

namespace quorvel {

class SegmentInspectorView;

// The content builders of the inspector's sections. The shell lays out the visible sections of a
// segment in the catalogue's order and frames each one; what goes inside comes from here. A
// builder makes its content once per inspector, over the inspector's state (view.state()), and
// keeps it current by listening to view.stateChanged(). Edits go through view.commit(...) or
// view.deferCommit(...), one labelled transaction each; operations other sections or the testing
// hook call (the crop switch, the transition toggle, ...) are installed in view.operations().
// A section without a builder shows its title until its builder is added.
class SegmentInspectorSections {
public:
    using Builder = std::function<QWidget *(SegmentInspectorView &view, QWidget *parent)>;

    // The sections built so far: the header. Defined with the catalogue in ../StandardSections.cpp,
    // above the section folders that fill it.
    static SegmentInspectorSections standard();

    // Replaces the builder of a section.
    SegmentInspectorSections &set(InspectorSection section, Builder builder);
    const Builder *builder(InspectorSection section) const;

private:
    std::map<InspectorSection, Builder> m_builders;
};

} // namespace quorvel
