/*
 * Builds an XPC error's readable text once, at construction, from its kind and detail.
 */
#include "platform/xpc/XpcError.h"

namespace quorvel {

namespace {

QString summary(XpcError::Kind kind)
{
    switch (kind) {
    case XpcError::Kind::connectionFailed: return QStringLiteral("XPC connection failed");
    case XpcError::Kind::interrupted: return QStringLiteral("XPC connection interrupted");
    case XpcError::Kind::invalidated: return QStringLiteral("XPC connection invalidated");
    case XpcError::Kind::serviceUnavailable: return QStringLiteral("XPC service unavailable");
    case XpcError::Kind::protocolViolation: return QStringLiteral("XPC protocol violation");
    case XpcError::Kind::notOffered: return QStringLiteral("XPC method not offered");
    }
    // Reached only by a value outside the enumeration; without a default label, compilers can warn
    // about an unhandled Kind.
    return QStringLiteral("XPC error");
}

} // namespace

// description() reads m_kind and m_detail, so both must stay declared before m_what.
XpcError::XpcError(Kind kind, QString detail)
    : m_kind(kind)
    , m_detail(std::move(detail))
    , m_what(description().toStdString())
{
}

QString XpcError::description() const
{
    // An interrupted error without detail reads "XPC connection interrupted."; otherwise the
    // detail supplies any final period.
    if (m_detail.isEmpty())
        return summary(m_kind) + QLatin1Char('.');
    return summary(m_kind) + QStringLiteral(": ") + m_detail;
}

} // namespace quorvel
