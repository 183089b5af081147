/*
 * Leaves the clean-up of names to the shared media text helper, adding no rule.
 */
#include "final-cut-agent/intents/ExcludedEventNames.h"

#include "final-cut-agent/media/MediaText.h"

namespace quorvel {

QList<QString> normalizedExcludedEventNames(const QList<QString> &names)
{
    return MediaText::uniqueTrimmedCaseInsensitive(names);
}

} // namespace quorvel
