#pragma once

#include "Quorvel/editor/store/EditorStoreTypes.h"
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

// Feeds the fields of the timeline's value types into one running hash, in the order given, so
// that a type's hash and its equality come from the same field list (its fields() tie). Doubles
// feed -0 as +0, optionals a presence marker first, lists their count first; sets combine their
// elements regardless of order, as their equality does.
struct Hasher {
    size_t seed;

    void feed(double value) { seed = hashDouble(value, seed); }
    void feed(bool value) { seed = ::qHash(value, seed); }
    void feed(qint64 value) { seed = ::qHash(value, seed); }
    void feed(const QString &value) { seed = ::qHash(value, seed); }
    void feed(const QUuid &value) { seed = ::qHash(value, seed); }
    template <class E> requires std::is_enum_v<E> void feed(E value) { feed(qint64(value)); }
    template <class T> void feed(const std::optional<T> &value)
    {
        feed(value.has_value());
        if (value)
            feed(*value);
    }
    template <class T> void feed(const QList<T> &values)
    {
        feed(qint64(values.size()));
        for (const T &value : values)
            feed(value);
    }
    template <class T> void feed(const ElementWiseList<T> &values) { feed(*values.list); }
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
    template <class... T> void feedAll(const T &...values) { (feed(values), ...); }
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
