#pragma once

#include <memory>

namespace quorvel {

// Whether this process may drive other applications through Accessibility, the stand-in for
// AXIsProcessTrustedWithOptions. Asking never shows anything unless promptUser is true.
class AccessibilityTrust {
public:
    virtual ~AccessibilityTrust() = default;
    virtual bool isProcessTrusted(bool promptUser) const = 0;

    // The process's own answer. Until the Final Cut stand-in exposes windows to drive, no
    // process is trusted.
    static std::shared_ptr<const AccessibilityTrust> system();
};

} // namespace quorvel
