#pragma once

#include "Quorvel/editor/ui/timeline/TimelineTrackSnapshot.h"
#include "platform/layers/Layer.h"

#include <QColor>

#include <vector>

namespace quorvel {

// The clips of a lane too close together at the current zoom to be told apart, drawn as runs of their
// colour: where hundreds of clips share a few pixels each, a layer of their own apiece would cost
// what the whole timeline holds, while the runs cost what the lane's width can show. Such a clip
// is still found under the pointer by its place (the lane view's hit test), and one that is
// selected, pressed or carried gets a layer of its own again. Main thread only.
class LaneClipRunLayer : public layers::Layer {
public:
    // A clip starting closer than this to the start of a clip beside it in its row cannot be told
    // apart from it: it has no layer of its own.
    static constexpr double crowdedDistance = 4;
    // Runs of one colour closer than this merge: the gap would not show.
    static constexpr double mergeGap = 1;

    struct Run {
        double left = 0;
        double right = 0;
        QColor colour;
        bool operator==(const Run &) const = default;
    };

    // Collects the row's crowded clips in any order, then merges them into runs.
    class Builder {
    public:
        void add(double left, double right, const QColor &colour) { m_spans.push_back({left, right, colour}); }
        std::vector<Run> runs();

    private:
        std::vector<Run> m_spans;
    };

    // Whether the row's clip at `i` starts within the crowded distance of a clip beside it.
    static bool isCrowded(const QList<TimelineSegmentSnapshot> &segments, qsizetype i, double pixelsPerSecond);

    const std::vector<Run> &runs() const { return m_runs; }
    // Shows `runs`, in lane coordinates, over the layer's height; no change, no repaint.
    void setRuns(std::vector<Run> runs);

protected:
    void drawContent(QPainter &painter) const override;

private:
    std::vector<Run> m_runs;
};

} // namespace quorvel
