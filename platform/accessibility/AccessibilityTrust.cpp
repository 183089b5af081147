#include "platform/accessibility/AccessibilityTrust.h"

namespace quorvel {

namespace {

class UntrustedProcess final : public AccessibilityTrust {
public:
    bool isProcessTrusted(bool) const override { return false; }
};

} // namespace

std::shared_ptr<const AccessibilityTrust> AccessibilityTrust::system()
{
    static const auto trust = std::make_shared<const UntrustedProcess>();
    return trust;
}

} // namespace quorvel
