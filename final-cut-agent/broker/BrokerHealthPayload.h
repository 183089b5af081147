#pragma once

#include "platform/foundation/Coding.h"

namespace quorvel {

// The reply of healthWithReply:. Both keys are always written and both are required to read.
struct BrokerHealthPayload {
    bool ok = true;
    bool accessibilityTrusted = false;

    template <class C> void code(C &c)
    {
        c.required("ok", ok);
        c.required("accessibilityTrusted", accessibilityTrusted);
    }
    bool operator==(const BrokerHealthPayload &) const = default;
};

} // namespace quorvel
