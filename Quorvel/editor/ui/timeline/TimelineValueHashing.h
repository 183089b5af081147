#pragma once

#include "Quorvel/editor/store/state/EditorStoreTypes.h"
#include "Quorvel/editor/ui/timeline/TimelineFieldTuple.h"
#include "shared/timeline-model/HashSupport.h"
#include "shared/timeline-model/SegmentEffects.h"

#include <QHashFunctions>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <tuple>
#include <type_traits>

namespace quorvel::timelinehashing {

// Feeds the fields of the timeline's value types into one running hash (FieldHasher), so that a
// type's hash and its equality come from the same field list (its fields() tie). Sets combine
// their elements regardless of order, as their equality does.
struct Hasher : FieldHasher<Hasher> {
    using FieldHasher::feed;
    template <class E> requires std::is_enum_v<E> void feed(E value) { feed(qint64(value)); }
    template <class T> void feed(const ElementWiseList<T> &values) { feed(*values.list); }
    void feed(const FieldId &value) { feed(*value.id); }
    void feed(const QSet<QUuid> &values)
    {
        feed(qint64(values.size()));
        seed = qHashRangeCommutative(values.cbegin(), values.cend(), seed);
    }
    void feed(const ClipEffectModel &value)
    {
        feedAll(value.id, value.type, value.startTime, value.duration, value.parameters.kind, value.parameters.strength);
    }
    void feed(const TimelineStorylineEdge &value)
    {
        feedAll(value.side, value.boundaryTime, value.leftSegmentID, value.rightSegmentID);
    }
    // A nested value type of this folder, hashed by its own field list.
    template <class T> requires requires(const T &v) { v.fields(); }
    void feed(const T &value)
    {
        seed = qHash(value, seed);
    }
    template <class... T> void feedTuple(const std::tuple<T...> &fields)
    {
        std::apply([this](const auto &...values) { feedAll(values...); }, fields);
    }
};

template <class T> size_t hashFields(const T &value, size_t seed)
{
    Hasher hasher{seed};
    hasher.feedTuple(value.fields());
    return hasher.seed;
}

} // namespace quorvel::timelinehashing
