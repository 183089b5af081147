#pragma once

#include <QtGlobal>

namespace quorvel {

// An FCPXML time: a fraction of seconds kept in lowest terms, the denominator at least 1 and
// zero as 0/1, so that equal times compare equal field by field.
struct FCPXMLTimeValue {
    qint64 numerator = 0;
    qint64 denominator = 1;

    bool operator==(const FCPXMLTimeValue &) const = default;
};

} // namespace quorvel
