#pragma once

#include "Quorvel/editor/store/EditorStore.h"

#include "TimelineText.h"
#include "shared/config/LaunchEnvironment.h"

#include <gtest/gtest.h>

namespace quorvel::testing {

inline const QStringList kMagnetic{"app", "--enable-magnetic-timeline-reskin"};
inline const QStringList kClassic{"app", "--disable-magnetic-timeline-reskin"};

// A store on the magnetic timeline, loaded from a text timeline with a fresh history.
struct TimelineEditing : ::testing::Test {
    LaunchEnvironment::ScopedOverride arguments{kMagnetic};
    EditorStore store;
    TimelineText timeline;

    void load(const char *text)
    {
        timeline = TimelineText::parse(QString::fromUtf8(text));
        store.setTracks(timeline.tracks);
        store.history().resetYAMLHistory();
    }
    QString rendered() const { return timeline.render(store.tracks()); }
    QUuid id(const char *label) const { return timeline.id(QString::fromUtf8(label)); }
    QUuid track(const char *name) const { return timeline.trackID(QString::fromUtf8(name)); }
    QString toast() const { return store.toasts().request() ? store.toasts().request()->message : QString(); }
    QString label() const { return store.lastPerformedActionLabel().value_or(QString()); }
    qsizetype historySize() const { return store.history().yamlHistory().size(); }
    // One track of the store, rendered as the fixture text draws it.
    QString trackText(const char *name) const
    {
        for (const TrackRowModel &t : store.tracks())
            if (t.id == track(name))
                return timeline.render({t});
        return {};
    }
    // The segment as the store holds it now.
    SegmentModel current(const char *label) const
    {
        for (const TrackRowModel &t : store.tracks())
            if (const std::optional<qsizetype> index = t.indexOfSegment(id(label)))
                return t.segments[*index];
        return {};
    }
};

} // namespace quorvel::testing
