#pragma once

#include <QString>

#include <memory>

namespace quorvel {

// Whether this process may drive other applications through Accessibility, the stand-in for
// AXIsProcessTrustedWithOptions. Asking never shows anything unless promptUser is true.
class AccessibilityTrust {
public:
    virtual ~AccessibilityTrust() = default;
    virtual bool isProcessTrusted(bool promptUser) const = 0;

    // The process's own answer: the boolean setting "AccessibilityTrusted" in the process's
    // standard defaults domain, read at every call (false when absent). Linux has no permission
    // list to add the agent to, so granting it is a setting the user changes; a prompt is only
    // logged, with the setting to change.
    static std::shared_ptr<const AccessibilityTrust> system();
    static const QString settingKey;
};

} // namespace quorvel
