#pragma once

#include <QHashFunctions>

namespace quorvel {

// Feeds a double into a running hash with -0 fed as +0, so values that compare equal hash alike.
inline size_t hashDouble(double value, size_t seed)
{
    return ::qHash(value == 0 ? 0.0 : value, seed);
}

} // namespace quorvel
