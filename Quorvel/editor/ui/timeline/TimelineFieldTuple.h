#pragma once

#include <QList>
#include <QUuid>

#include <cstring>
#include <optional>
#include <tuple>

namespace quorvel {

// A list field as equality must see it: element by element, every time. QList's own equality
// answers "equal" at once for two lists sharing storage, which would make a snapshot holding a
// NaN equal to its own copy and keep the lanes from applying it.
template <class T> struct ElementWiseList {
    const QList<T> *list;

    bool operator==(const ElementWiseList &other) const
    {
        if (list->size() != other.list->size())
            return false;
        for (qsizetype index = 0; index < list->size(); ++index)
            if (!((*list)[index] == (*other.list)[index]))
                return false;
        return true;
    }
};

// Whether two ids are one id, read as two machine words. QUuid's own equality walks its last
// eight bytes one at a time, and the lanes compare every clip's ids on each hand-over and drag
// step: most of comparing a long row of equal clips went there.
inline bool sameId(const QUuid &a, const QUuid &b)
{
    static_assert(sizeof(QUuid) == 16);
    return std::memcmp(&a, &b, sizeof(QUuid)) == 0;
}

inline bool sameId(const std::optional<QUuid> &a, const std::optional<QUuid> &b)
{
    return a && b ? sameId(*a, *b) : !a == !b;
}

// An id field as equality sees it: compared by sameId.
struct FieldId {
    const QUuid *id;

    bool operator==(const FieldId &other) const { return sameId(*id, *other.id); }
};

template <class T> struct TimelineFieldOf {
    using type = const T &;
    static const T &of(const T &value) { return value; }
};
template <class T> struct TimelineFieldOf<QList<T>> {
    using type = ElementWiseList<T>;
    static ElementWiseList<T> of(const QList<T> &value) { return {&value}; }
};

template <> struct TimelineFieldOf<QUuid> {
    using type = FieldId;
    static FieldId of(const QUuid &value) { return {&value}; }
};

// The field list of a timeline value type, for its equality and its hash alike.
template <class... T> auto timelineFields(const T &...values)
{
    return std::tuple<typename TimelineFieldOf<T>::type...>(TimelineFieldOf<T>::of(values)...);
}

} // namespace quorvel
