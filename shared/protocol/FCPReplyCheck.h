#pragma once

// The broker client's reading of an intent reply: bytes that do not decode, a refusal,
// and a successful reply without the field its intent exists for are the three ways a
// call fails. UI-free, so the panel's client and the desktop application share it.

#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/QuorvelError.h"
#include "shared/protocol/FCPIntent.h"
#include "shared/protocol/FCPIntentReply.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>
#include <string>
#include <variant>

namespace quorvel {

class FCPClientBrokerClientError : public QuorvelError {
public:
    enum class Kind { undecodableReply, refusal };

    FCPClientBrokerClientError(Kind kind, QString carriedText);

    static FCPClientBrokerClientError undecodableReply(QString carriedText);
    static FCPClientBrokerClientError refusal(QString carriedText);

    Kind kind() const { return m_kind; }
    const QString &carriedText() const { return m_carriedText; }

    // "Final Cut broker reply could not be decoded: <text>" or the refusal's text alone.
    QString description() const;
    const char *what() const noexcept override;

    bool operator==(const FCPClientBrokerClientError &other) const
    {
        return m_kind == other.m_kind && m_carriedText == other.m_carriedText;
    }

private:
    Kind m_kind;
    QString m_carriedText;
    std::string m_what;
};

// The limits a reply or an event of the background agent is read with. A view's files section
// nests two levels (a node and its children) for each folder of a document tree, and a path the
// system can open holds at most PATH_MAX / 2 folders ("d/" each): the depth takes the deepest tree
// the agent's scan can reach with the message around it, so the panel never loses a view to a
// deep folder, and nesting beyond it is still refused before anything walks it.
coding::DecodeLimits brokerMessageLimits();

// The failure the client reports for this reply to this intent, or none when the reply
// answers it. A refusal wins over everything else the reply carries.
std::optional<FCPClientBrokerClientError> checkIntentReply(const FCPIntent &intent, const FCPIntentReply &reply);

// Decodes the reply bytes and checks them as above.
std::variant<FCPIntentReply, FCPClientBrokerClientError> readIntentReply(const FCPIntent &intent,
                                                                         const QByteArray &replyData);

} // namespace quorvel
