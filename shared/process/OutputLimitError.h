#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QtGlobal>

namespace quorvel {

// A run whose child printed more than its caller's output limit: the child was ended and what
// it printed dropped.
class OutputLimitError : public QuorvelError {
public:
    explicit OutputLimitError(qint64 limitBytes);

    qint64 limitBytes() const { return m_limitBytes; }

private:
    qint64 m_limitBytes;
};

} // namespace quorvel
