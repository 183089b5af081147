#pragma once

#include <QList>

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

template <class T> struct TimelineFieldOf {
    using type = const T &;
    static const T &of(const T &value) { return value; }
};
template <class T> struct TimelineFieldOf<QList<T>> {
    using type = ElementWiseList<T>;
    static ElementWiseList<T> of(const QList<T> &value) { return {&value}; }
};

// The field list of a timeline value type, for its equality and its hash alike.
template <class... T> auto timelineFields(const T &...values)
{
    return std::tuple<typename TimelineFieldOf<T>::type...>(TimelineFieldOf<T>::of(values)...);
}

} // namespace quorvel
