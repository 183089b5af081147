#pragma once

#include "Quorvel/editor/services/backend/FinalPayload.h"
#include "shared/process/AssetModelType.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

// The events of a generation job as the backend reports them. They are outside input: a reply is
// read under a size cap, at most `maxEventsPerReply` events are taken from it, the texts shown to
// the user (progress messages, errors) are shortened to `maxTextLength` characters with a mark, and
// an event of a kind this client does not know is skipped with a log line. Addresses, names and
// kinds are read whole: a cut one would name something else.
namespace quorvel::GenerateJobEvents {

inline constexpr qsizetype maxEventsPerReply = 256;
inline constexpr qsizetype maxTextLength = 1000;

struct Progress {
    double fraction = 0; // 0...1
    std::optional<QString> message;
};
// The job produced a file: where to fetch it, its name and kind, and how it was made.
struct Result {
    QUrl downloadURL;
    QString filename;
    AssetModelType assetType = AssetModelType::video;
    std::optional<GenerateProvenance> provenance;
};
struct Failed {
    QString error;
};
struct Cancelled {};

using Event = std::variant<Progress, Result, Failed, Cancelled>;

struct Page {
    QList<Event> events;
    // How many events the reply held, the skipped ones included: the cursor moves past all.
    qsizetype consumed = 0;
};

// Reads one reply of "GET /api/generate/jobs/<id>/events"; throws coding::DecodingError when the
// body is not a JSON object with an "events" list. A malformed event is skipped and logged.
Page parsePage(const QByteArray &body);

// The job id of the reply to "POST /api/generate/jobs"; throws coding::DecodingError when it is
// missing, empty, longer than 200 characters or not one safe path segment.
QString parseJobId(const QByteArray &body);

} // namespace quorvel::GenerateJobEvents
