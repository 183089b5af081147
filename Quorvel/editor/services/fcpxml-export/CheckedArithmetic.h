#pragma once

#include <QtGlobal>

#include <cmath>
#include <numeric>
#include <optional>

// 64-bit arithmetic of frame counts, fractions and handles that reports overflow instead of
// wrapping, and the one way a double becomes a frame count.
namespace quorvel::checked {

inline std::optional<qint64> multiply(qint64 a, qint64 b)
{
    qint64 result = 0;
    if (__builtin_mul_overflow(a, b, &result))
        return std::nullopt;
    return result;
}

inline std::optional<qint64> add(qint64 a, qint64 b)
{
    qint64 result = 0;
    if (__builtin_add_overflow(a, b, &result))
        return std::nullopt;
    return result;
}

inline std::optional<qint64> subtract(qint64 a, qint64 b)
{
    qint64 result = 0;
    if (__builtin_sub_overflow(a, b, &result))
        return std::nullopt;
    return result;
}

// |value| without overflow at the lowest value.
inline quint64 magnitude(qint64 value)
{
    return value < 0 ? quint64(0) - static_cast<quint64>(value) : static_cast<quint64>(value);
}

// Euclid's greatest common divisor; gcd(n, 0) = n.
inline quint64 gcd(quint64 a, quint64 b)
{
    return std::gcd(a, b);
}

// A double as a 64-bit integer only when it is finite and inside the range; the value is tested
// before any conversion, which a plain cast would leave undefined.
inline std::optional<qint64> integer(double value)
{
    if (!std::isfinite(value) || value < -0x1p63 || value >= 0x1p63)
        return std::nullopt;
    return static_cast<qint64>(value);
}

} // namespace quorvel::checked
