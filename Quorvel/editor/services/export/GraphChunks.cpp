#include "Quorvel/editor/services/export/GraphChunks.h"

#include "Quorvel/editor/document/canvas-geometry/SegmentFeatureZoomConfiguration.h"
#include "shared/timeline-model/OpacityFade.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

namespace quorvel {

namespace {

// In frames: a segment that ends within this of a frame ends on it.
constexpr double frameTolerance = 0.001;
// In seconds: a piece shorter than this shows nothing.
constexpr double shortestPiece = 0.000001;

// Whether a piece of the segment shows what the whole showed over that time. A piece of a faded
// segment would fade as a whole of its own.
bool cutsCleanly(const SegmentModel &segment)
{
    if (OpacityFade::hasFades(segment))
        return false;
    switch (segment.type) {
    case AssetModelType::text:
    case AssetModelType::caption:
    case AssetModelType::image:
    case AssetModelType::audio: return true;
    case AssetModelType::video:
        return !SegmentFeatureZoomConfiguration::make(segment)
               && std::abs(segment.sourceSpan() - segment.clampedDuration() * segment.speed) < 0.001;
    default: return false;
    }
}

// Open stretches of frames no run may end inside, sorted and merged.
std::vector<std::pair<double, double>> uncuttableStretches(const QList<SegmentModel> &segments, int fps,
                                                           const QHash<QUuid, double> &leads)
{
    std::vector<std::pair<double, double>> stretches;
    for (const SegmentModel &segment : segments) {
        const double start = segment.targetStart * fps;
        const double end = segment.targetEnd() * fps;
        if (!cutsCleanly(segment))
            stretches.emplace_back(start, end);
        // A clip that took a transition plays the rest of its source over its slot, which the
        // transition in its stretch decides: it is drawn whole.
        if (const double lead = leads.value(segment.id); lead > 0)
            stretches.emplace_back(start, end);
        if (segment.transition) {
            // A transition plays across the joint on either side of the segment.
            const double reach = std::max(segment.transition->duration, 0.0) * fps + 1;
            stretches.emplace_back(start - reach, start + reach);
            stretches.emplace_back(end - reach, end + reach);
        }
    }
    std::sort(stretches.begin(), stretches.end());
    std::vector<std::pair<double, double>> merged;
    for (const auto &stretch : stretches) {
        if (!merged.empty() && stretch.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, stretch.second);
        else
            merged.push_back(stretch);
    }
    return merged;
}

// The frames where a run may end: where segments start or end, outside every uncuttable
// stretch, and the last frame.
std::vector<qint64> cutFrames(const QList<SegmentModel> &segments, qint64 frames, int fps, const QHash<QUuid, double> &leads)
{
    std::set<qint64> candidates{frames};
    for (const SegmentModel &segment : segments) {
        for (const double time : {segment.targetStart, segment.targetEnd()}) {
            const qint64 frame = std::llround(time * fps);
            if (frame > 0 && frame < frames)
                candidates.insert(frame);
        }
    }
    const auto stretches = uncuttableStretches(segments, fps, leads);
    std::vector<qint64> allowed;
    auto stretch = stretches.begin();
    for (const qint64 frame : candidates) {
        while (stretch != stretches.end() && stretch->second <= frame + frameTolerance)
            ++stretch;
        const bool inside = stretch != stretches.end() && stretch->first < frame - frameTolerance;
        if (!inside || frame == frames)
            allowed.push_back(frame);
    }
    return allowed;
}

// The part of the segment over [from, to) seconds, timed from `from`.
std::optional<SegmentModel> piece(const SegmentModel &segment, double from, double to)
{
    const double start = std::max(segment.targetStart, from);
    const double end = std::min(segment.targetEnd(), to);
    if (!(end - start > shortestPiece))
        return std::nullopt;
    SegmentModel cut = segment;
    cut.targetStart = start - from;
    cut.duration = end - start;
    const bool whole = start <= segment.targetStart && end >= segment.targetEnd();
    if (!whole && (segment.type == AssetModelType::video || segment.type == AssetModelType::audio)) {
        const double sourceEnd = segment.effectiveSourceEnd();
        cut.sourceStart = segment.sourceStart + (start - segment.targetStart) * segment.speed;
        cut.sourceEnd = std::min(sourceEnd, cut.sourceStart + cut.duration * segment.speed);
        if (!(*cut.sourceEnd - cut.sourceStart > shortestPiece))
            return std::nullopt; // a sound that already ended
    }
    return cut;
}

} // namespace

QList<GraphChunk> planGraphChunks(const QList<SegmentModel> &segments, qint64 frames, int fps, int maximumSegments,
                                  const QHash<QUuid, double> &leads)
{
    if (frames < 1 || fps < 1)
        return {};
    // A segment shows in [first, end) when it starts before end and ends after first.
    std::vector<double> starts, ends;
    for (const SegmentModel &segment : segments) {
        starts.push_back(segment.targetStart * fps);
        ends.push_back(segment.targetEnd() * fps);
    }
    std::sort(starts.begin(), starts.end());
    std::sort(ends.begin(), ends.end());
    const auto shown = [&](qint64 first, qint64 end) {
        const auto began = std::lower_bound(starts.begin(), starts.end(), double(end) - frameTolerance) - starts.begin();
        const auto over = std::upper_bound(ends.begin(), ends.end(), double(first) + frameTolerance) - ends.begin();
        return began - over;
    };

    const std::vector<qint64> allowed = cutFrames(segments, frames, fps, leads);
    // Each stretch as long as `limit` segments allow, from the start.
    const auto stretchesHolding = [&](int limit) {
        std::vector<std::pair<qint64, qint64>> planned;
        auto next = allowed.begin();
        for (qint64 first = 0; first < frames;) {
            next = std::upper_bound(next, allowed.end(), first);
            qint64 end = -1;
            for (auto candidate = next; candidate != allowed.end(); ++candidate) {
                if (shown(first, *candidate) > limit) {
                    if (end < 0)
                        end = *candidate; // more at once than a run should hold: it holds them
                    break;
                }
                end = *candidate;
            }
            planned.emplace_back(first, end);
            first = end;
        }
        return planned;
    };
    // As few stretches as the most a run holds allows, of sizes as even as they can be: the
    // stretches are encoded side by side, and a short last one would leave a core idle while the
    // others end. The smallest limit that needs no more stretches than the most gives them.
    std::vector<std::pair<qint64, qint64>> stretches = stretchesHolding(maximumSegments);
    int lowest = 1, highest = maximumSegments;
    while (stretches.size() > 1 && lowest < highest) {
        const int limit = lowest + (highest - lowest) / 2;
        auto planned = stretchesHolding(limit);
        if (planned.size() <= stretches.size()) {
            stretches = std::move(planned);
            highest = limit;
        } else {
            lowest = limit + 1;
        }
    }

    QList<GraphChunk> chunks;
    for (const auto &[first, end] : stretches) {
        GraphChunk chunk{first, end, {}};
        const double from = double(first) / fps;
        const double to = double(end) / fps;
        for (const SegmentModel &segment : segments) {
            auto part = piece(segment, from, to);
            if (!part)
                continue;
            chunk.segments.append(std::move(*part));
        }
        chunks.append(std::move(chunk));
    }
    return chunks;
}

} // namespace quorvel
