/*
 * Decides whether Accessibility is granted from one boolean in the user defaults, asked for at
 * each query and never stored here.
 */
#include "platform/accessibility/AccessibilityTrust.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/LogSink.h"

namespace quorvel {

const QString AccessibilityTrust::settingKey = QStringLiteral("AccessibilityTrusted");

namespace {

class TrustSetting final : public AccessibilityTrust {
public:
    bool isProcessTrusted(bool promptUser) const override
    {
        const bool trusted = UserDefaults::standard()->boolValue(settingKey);
        // A prompt changes nothing about the answer: it logs which setting to change, and the
        // caller still gets false.
        if (!trusted && promptUser)
            LogSink::warning(QStringLiteral("Accessibility"),
                             QStringLiteral("Accessibility is not granted; set \"%1\" to true in the defaults domain %2.")
                                 .arg(settingKey, UserDefaults::standardDomain()));
        return trusted;
    }
};

} // namespace

std::shared_ptr<const AccessibilityTrust> AccessibilityTrust::system()
{
    // Built on the first call and shared by all callers, which works because the object holds no
    // state.
    static const auto trust = std::make_shared<const TrustSetting>();
    return trust;
}

} // namespace quorvel
