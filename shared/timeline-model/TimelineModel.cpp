/*
 * Provides the timeline's shared empty instance, segment count and value hashes, and connects its
 * records to the coding layer. The hashes pass one running seed through the members in a fixed
 * order. Plain records get their codecs from a macro, while the upload status is converted to and
 * from a variant of named empty cases.
 */
#include "shared/timeline-model/TimelineModel.h"

#include "shared/timeline-model/HashSupport.h"
#include "platform/foundation/JsonCoding.h"

namespace quorvel {

const TimelineModel &TimelineModel::empty()
{
    // Built on the first call, with thread-safe initialisation; later calls return the same
    // object.
    static const TimelineModel instance;
    return instance;
}

qsizetype TimelineModel::segmentCount() const
{
    qsizetype count = 0;
    for (const TrackRowModel &track : tracks)
        count += track.segments.size();
    return count;
}

size_t qHash(const TimelineModel &timeline, size_t seed)
{
    QtPrivate::QHashCombine combine;
    // Each list's size is mixed in ahead of its elements, so the split between tracks and assets
    // counts towards the hash.
    seed = combine(seed, timeline.tracks.size());
    for (const TrackRowModel &track : timeline.tracks)
        seed = combine(seed, qHash(track));
    seed = combine(seed, timeline.assets.size());
    for (const AssetModel &asset : timeline.assets)
        seed = combine(seed, qHash(asset));
    return seed;
}

size_t qHash(const TimelineClipModel &clip, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, clip.id);
    seed = combine(seed, qHash(clip.asset));
    seed = hashDouble(clip.startSeconds, seed);
    return hashDouble(clip.durationSeconds, seed);
}

} // namespace quorvel

QUORVEL_DEFINE_RECORD_CODEC(quorvel::TimelineModel)
QUORVEL_DEFINE_RECORD_CODEC(quorvel::VideoSpecModel)
QUORVEL_DEFINE_RECORD_CODEC(quorvel::TimelineClipModel)

namespace quorvel::coding {

namespace {
using UploadUIStatusCase =
    std::variant<EmptyCase<"uploading">, EmptyCase<"success">, EmptyCase<"failure">>;
}

// This specialisation has to come before the encode and decode bodies, since a template may not be
// specialised after a use that instantiates it.
template <>
struct CodingTypeName<UploadUIStatusCase> {
    static constexpr const char *value = "UploadUIStatusModel";
};

// The one-key form of an enumeration with cases, through the coding layer's variant codec.
nlohmann::json Codec<UploadUIStatusModel>::encode(const UploadUIStatusModel &value, CodingContext &context)
{
    UploadUIStatusCase selected;
    switch (value) {
    case UploadUIStatusModel::uploading: selected = EmptyCase<"uploading">{}; break;
    case UploadUIStatusModel::success: selected = EmptyCase<"success">{}; break;
    case UploadUIStatusModel::failure: selected = EmptyCase<"failure">{}; break;
    }
    return encodeAt(selected, context);
}

void Codec<UploadUIStatusModel>::decode(const nlohmann::json &value, UploadUIStatusModel &out, CodingContext &context)
{
    UploadUIStatusCase selected;
    decodeAt(value, selected, context);
    // Relies on the variant listing its cases in the enumeration's order: index 1 is success in
    // both. Reordering just one of them would decode to the wrong state.
    out = static_cast<UploadUIStatusModel>(selected.index());
}

} // namespace quorvel::coding
