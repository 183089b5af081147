#pragma once

#include "platform/foundation/BoxedOptional.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

// Feeds a double into a running hash with -0 fed as +0, so values that compare equal hash alike.
inline size_t hashDouble(double value, size_t seed)
{
    return ::qHash(value == 0 ? 0.0 : value, seed);
}

// Feeds the fields of value types into one running hash, in the order given, so that a type's
// hash comes from the same field list as its equality. Doubles feed -0 as +0, optionals a
// presence marker first (an absent value and a present default differ), lists their count first.
// `Types` adds the feeds of the types it hashes (records, enums) and brings these in with
// `using FieldHasher<Types>::feed;`; optionals, lists and feedAll reach its feeds too.
template <class Types>
struct FieldHasher {
    size_t seed;

    void feed(double value) { seed = hashDouble(value, seed); }
    void feed(bool value) { seed = ::qHash(value, seed); }
    void feed(qint64 value) { seed = ::qHash(value, seed); }
    void feed(const QString &value) { seed = ::qHash(value, seed); }
    void feed(const QUuid &value) { seed = ::qHash(value, seed); }
    template <class T> void feed(const std::optional<T> &value)
    {
        feed(value.has_value());
        if (value)
            types().feed(*value);
    }
    template <class T> void feed(const BoxedOptional<T> &value)
    {
        feed(value.has_value());
        if (value)
            types().feed(*value);
    }
    template <class T> void feed(const QList<T> &values)
    {
        feed(qint64(values.size()));
        for (const T &value : values)
            types().feed(value);
    }
    template <class... T> void feedAll(const T &...values) { (types().feed(values), ...); }

private:
    Types &types() { return static_cast<Types &>(*this); }
};

} // namespace quorvel
