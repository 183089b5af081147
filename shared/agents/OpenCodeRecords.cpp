#include "shared/agents/OpenCodeRecords.h"

#include "platform/foundation/JsonCoding.h"

namespace quorvel::OpenCodeWire {

OpenCodeHealthResponse decodeHealth(const QByteArray &body)
{
    return coding::decodeJson<OpenCodeHealthResponse>(body);
}

OpenCodeCreateSessionResponse decodeSession(const QByteArray &body)
{
    return coding::decodeJson<OpenCodeCreateSessionResponse>(body);
}

QList<OpenCodeCreateSessionResponse> decodeSessions(const QByteArray &body)
{
    return coding::decodeJson<QList<OpenCodeCreateSessionResponse>>(body);
}

QList<OpenCodeMessageResponse> decodeMessages(const QByteArray &body)
{
    return coding::decodeJson<QList<OpenCodeMessageResponse>>(body);
}

QByteArray encodeSession(const OpenCodeCreateSessionResponse &session)
{
    return coding::encodeJson(session, coding::JsonStyle::wire);
}

QByteArray encodeMessages(const QList<OpenCodeMessageResponse> &messages)
{
    return coding::encodeJson(messages, coding::JsonStyle::wire);
}

} // namespace quorvel::OpenCodeWire
