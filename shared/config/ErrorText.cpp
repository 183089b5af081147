/*
 * Turns exceptions into display text: what() read as UTF-8, or a fixed sentence.
 */
#include "shared/config/ErrorText.h"

namespace quorvel {

QString errorText(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

QString errorText(std::exception_ptr error)
{
    try {
        // Rethrowing a null pointer is undefined, so null gets the fixed sentence.
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &caught) {
        return errorText(caught);
    } catch (...) {
    }
    return QStringLiteral("The operation could not be completed.");
}

} // namespace quorvel
