#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace quorvel {

// The kinds of argument a protocol method carries. The wire marks each value as data or text;
// the receiver checks them against the method's declaration, as an XPC interface does.
enum class XpcArgumentKind { data, text };

// One argument value: bytes (data) or text.
using XpcArgument = std::variant<QByteArray, QString>;
using XpcArguments = QList<XpcArgument>;

// One method of a protocol: its Objective-C selector, the kinds of its arguments in selector
// order and, when the method takes a reply block, the kinds of the block's arguments.
struct XpcMethod {
    QString selector;
    QList<XpcArgumentKind> arguments;
    std::optional<QList<XpcArgumentKind>> reply;

    bool takesReply() const { return reply.has_value(); }
};

// A protocol that one side exports and the other calls, the stand-in for an NSXPCInterface.
struct XpcInterface {
    QString protocolName;
    QList<XpcMethod> methods;

    const XpcMethod *method(const QString &selector) const;
};

bool argumentsMatch(const XpcArguments &arguments, const QList<XpcArgumentKind> &kinds);

} // namespace quorvel
