/*
 * Finds a method by exact selector and checks argument values against declared kinds, position by
 * position.
 */
#include "platform/xpc/XpcInterface.h"

namespace quorvel {

// The result points into `methods`, so changing or destroying that list can leave it dangling.
const XpcMethod *XpcInterface::method(const QString &selector) const
{
    for (const XpcMethod &candidate : methods) {
        if (candidate.selector == selector)
            return &candidate;
    }
    return nullptr;
}

bool argumentsMatch(const XpcArguments &arguments, const QList<XpcArgumentKind> &kinds)
{
    // Equal sizes keep kinds[i] in range below; two empty lists match.
    if (arguments.size() != kinds.size())
        return false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const bool isData = std::holds_alternative<QByteArray>(arguments[i]);
        if (isData != (kinds[i] == XpcArgumentKind::data))
            return false;
    }
    return true;
}

} // namespace quorvel
