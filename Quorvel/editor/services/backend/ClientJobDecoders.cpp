// The two job kinds read by rules of their own: the look-at job's alternative path keys, and the
// media-edit job read step by step with a diagnostic line per step.

#include "Quorvel/editor/services/backend/ClientJobCoding.h"
#include "Quorvel/editor/services/backend/ClientJobs.h"
#include "Quorvel/editor/services/backend/SSEEventLog.h"

#include "platform/foundation/JsonStreamCoding.h"
#include "platform/foundation/NumberFormat.h"
#include "shared/process/LoggingService.h"

namespace quorvel {

using coding::CodingContext;
using coding::DecodingError;
using coding::JsonDecoder;
using coding::JsonEncoder;
using jobcoding::PayloadRule;
using nlohmann::json;

template <class C>
void ClientLookAtEvent::code(C &c)
{
    static_assert(!C::decoding, "read by decodeLookAt");
    c.required("job_id", jobId);
    c.required("reply_token", replyToken);
    c.required("paths", paths);
    if (!paths.isEmpty())
        c.required("path", paths.first());
    c.optional("text_byte_limit", textByteLimit);
    c.optional("binary_byte_limit", binaryByteLimit);
    jobcoding::writePayload(c, requestPayload);
}

template <class C>
void ClientFFmpegMediaEditEvent::code(C &c)
{
    static_assert(!C::decoding, "read by decodeMediaEdit");
    c.required("job_id", jobId);
    c.required("reply_token", replyToken);
    c.required("commands", commands);
    c.optional("environment", environment);
    c.optional("timeout", timeout);
    c.required("use_ffprobe", useFFprobe);
}

namespace {

template <class T>
std::optional<T> tryRead(JsonDecoder &c, const char *key)
{
    try {
        T value{};
        c.required(key, value);
        return value;
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

ClientLookAtEvent decodeLookAt(const json &value, CodingContext &context)
{
    JsonDecoder c(coding::detail::expectObject(value, context.path), context);
    ClientLookAtEvent job;
    c.required("job_id", job.jobId);
    c.required("reply_token", job.replyToken);
    if (auto paths = tryRead<QStringList>(c, "paths")) {
        job.paths = *paths;
    } else if (auto frontendPaths = tryRead<QStringList>(c, "frontend_file_paths")) {
        job.paths = *frontendPaths;
    } else if (auto path = tryRead<QString>(c, "path")) {
        job.paths = {*path};
    } else if (auto frontendPath = tryRead<QString>(c, "frontend_file_path")) {
        job.paths = {*frontendPath};
    } else {
        throw DecodingError(DecodingError::Kind::keyNotFound, context.path,
                            QStringLiteral("Missing look_at path (expected 'paths', 'path', or 'frontend_file_path')."),
                            {}, coding::CodingKey::key(QStringLiteral("path")));
    }
    c.optional("text_byte_limit", job.textByteLimit);
    c.optional("binary_byte_limit", job.binaryByteLimit);
    job.requestPayload = jobcoding::readPayload(c, PayloadRule::flat);
    return job;
}

const QString kMediaEdit = QStringLiteral("[SSEModels.ClientFFmpegMediaEditEvent.init]");

void mediaEditLine(const QString &text)
{
    SSEEventLog::line(kMediaEdit + text);
}

// The line that names what kind of decoding failure the commands met.
QString commandsFailureDetail(const DecodingError &error)
{
    const QString path = SSEEventLog::pathText(error.codingPath());
    switch (error.kind()) {
    case DecodingError::Kind::typeMismatch:
        return QStringLiteral("     Type mismatch: expected %1 at path: %2").arg(error.typeName(), path);
    case DecodingError::Kind::valueNotFound:
        return QStringLiteral("     Value not found: expected %1 at path: %2").arg(error.typeName(), path);
    case DecodingError::Kind::keyNotFound:
        return QStringLiteral("     Key '%1' not found at path: %2")
            .arg(error.key() ? error.key()->stringValue : QString(), path);
    case DecodingError::Kind::dataCorrupted:
        return QStringLiteral("     Data corrupted: %1 at path: %2").arg(error.debugDescription(), path);
    }
    return QStringLiteral("     Unknown decoding error");
}

template <class T>
void requiredLogged(JsonDecoder &c, const char *key, T &value, const QString &failureLine)
{
    try {
        c.required(key, value);
    } catch (const DecodingError &error) {
        mediaEditLine(failureLine + error.description());
        throw;
    }
}

ClientFFmpegMediaEditEvent decodeMediaEdit(const json &value, CodingContext &context)
{
    mediaEditLine(QStringLiteral(" 🔍 Starting decode..."));
    JsonDecoder c(coding::detail::expectObject(value, context.path), context);
    ClientFFmpegMediaEditEvent job;
    requiredLogged(c, "job_id", job.jobId, QStringLiteral("   ❌ Failed to decode job_id: "));
    mediaEditLine(QStringLiteral("   ✅ job_id: ") + job.jobId);
    requiredLogged(c, "reply_token", job.replyToken, QStringLiteral("   ❌ Failed to decode reply_token: "));
    mediaEditLine(QStringLiteral("   ✅ reply_token: ") + SSEEventLog::redactedMarker());
    try {
        c.required("commands", job.commands);
    } catch (const DecodingError &error) {
        mediaEditLine(QStringLiteral("   ❌ Failed to decode commands: ") + error.description());
        mediaEditLine(commandsFailureDetail(error));
        throw;
    }
    mediaEditLine(QStringLiteral("   ✅ commands: %1 item(s)").arg(job.commands.size()));
    for (qsizetype i = 0; i < job.commands.size(); ++i) {
        const QStringList &arguments = job.commands[i].commandArguments;
        mediaEditLine(QStringLiteral("     Command %1: %2 args").arg(i + 1).arg(arguments.size()));
        if (!arguments.isEmpty())
            mediaEditLine(QStringLiteral("       Preview: ") + SSEEventLog::commandPreview(arguments));
    }
    c.optional("environment", job.environment);
    mediaEditLine(job.environment ? QStringLiteral("   ✅ environment: %1 key(s)").arg(job.environment->size())
                                  : QStringLiteral("   ℹ️  environment: nil"));
    c.optional("timeout", job.timeout);
    mediaEditLine(job.timeout ? QStringLiteral("   ✅ timeout: ") + formatShortest(*job.timeout) + QLatin1Char('s')
                              : QStringLiteral("   ℹ️  timeout: nil"));
    c.optionalOr("use_ffprobe", job.useFFprobe, false);
    mediaEditLine(QStringLiteral("   ✅ use_ffprobe: ") + (job.useFFprobe ? QStringLiteral("true") : QStringLiteral("false")));
    mediaEditLine(QStringLiteral(" ✅ Decode completed successfully"));
    return job;
}

} // namespace

} // namespace quorvel

using nlohmann::json;

json quorvel::coding::Codec<quorvel::ClientLookAtEvent>::encode(const ClientLookAtEvent &value, CodingContext &context)
{
    return encodeRecord(value, context);
}

void quorvel::coding::Codec<quorvel::ClientLookAtEvent>::decode(const json &value, ClientLookAtEvent &out,
                                                                CodingContext &context)
{
    out = decodeLookAt(value, context);
}

QUORVEL_DEFINE_WIRE_WRITER(quorvel::ClientLookAtEvent, writeRecordInCodeOrder)

json quorvel::coding::Codec<quorvel::ClientFFmpegMediaEditEvent>::encode(const ClientFFmpegMediaEditEvent &value,
                                                                         CodingContext &context)
{
    return encodeRecord(value, context);
}

void quorvel::coding::Codec<quorvel::ClientFFmpegMediaEditEvent>::decode(const json &value,
                                                                         ClientFFmpegMediaEditEvent &out,
                                                                         CodingContext &context)
{
    out = decodeMediaEdit(value, context);
}

QUORVEL_DEFINE_WIRE_WRITER(quorvel::ClientFFmpegMediaEditEvent, writeRecordInCodeOrder)
