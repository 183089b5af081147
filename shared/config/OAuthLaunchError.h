/*
 * Represents a failed sign-in launch as an exception that stores just an enum value; the text is
 * looked up from it on demand, so description() and what() agree.
 */
#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QString>

#include <exception>

namespace quorvel {

// Why the sign-in page could not be shown or did not come back.
class OAuthLaunchError : public QuorvelError {
public:
    enum class Case { missingCallbackScheme, missingPresentationAnchor, sessionDidNotStart, sessionTimedOut };

    explicit OAuthLaunchError(Case errorCase) : m_case(errorCase) {}
    Case errorCase() const { return m_case; }
    QString description() const { return QString::fromUtf8(what()); }
    // Returns string literals, so the pointer stays valid even after the error object is gone.
    const char *what() const noexcept override
    {
        switch (m_case) {
        case Case::missingCallbackScheme:
            return "Quorvel could not build a valid sign-in callback URL.";
        case Case::missingPresentationAnchor:
            return "Quorvel could not find a visible app window for the sign-in sheet.";
        case Case::sessionDidNotStart:
            return "Quorvel could not open the sign-in window.";
        case Case::sessionTimedOut:
            return "The sign-in window did not appear in time.";
        }
        // Reached only if m_case holds a value outside the enumerators; the text repeats that of
        // sessionDidNotStart.
        return "Quorvel could not open the sign-in window.";
    }

private:
    Case m_case;
};

} // namespace quorvel
