/*
 * Turns the backend's JSON replies about generation jobs into typed events and a job id, which the
 * job runner then polls and acts on. A page of events is read one entry at a time: its kind
 * selects a reader, and the reader either builds an event or gives nothing, so one bad entry costs
 * itself and not the page. A reply with the wrong overall shape throws instead. Nothing is kept
 * between calls; the caller carries the cursor forward from the page's consumed count.
 */
#include "Quorvel/editor/services/generate/GenerateJobEvents.h"

#include "Quorvel/editor/services/backend/BackendHTTP.h"
#include "platform/foundation/DecodingError.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/NetworkSupport.h"
#include "shared/process/LoggingService.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace quorvel::GenerateJobEvents {

using nlohmann::json;

namespace {

const QString eventsLogCategory = QStringLiteral("GenerateJobRunner");

// Gives nothing for a key that is absent or holds another JSON type, so callers treat both cases
// alike.
std::optional<QString> textField(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<QString> shownTextField(const json &object, const char *key)
{
    const std::optional<QString> text = textField(object, key);
    return text ? std::optional(Text::shortened(*text, maxTextLength)) : std::nullopt;
}

std::optional<AssetModelType> resultAssetType(const QString &raw)
{
    if (raw == u"video")
        return AssetModelType::video;
    if (raw == u"image")
        return AssetModelType::image;
    if (raw == u"audio")
        return AssetModelType::audio;
    return std::nullopt;
}

std::optional<Event> readProgress(const json &event)
{
    const auto it = event.find("progress");
    if (it == event.end() || !it->is_number())
        return std::nullopt;
    // The finite test comes before the clamp because std::clamp would hand a NaN straight through.
    // Finite values outside the range are pulled in: 1.7 becomes 1 and -0.2 becomes 0.
    const double fraction = it->get<double>();
    if (!std::isfinite(fraction))
        return std::nullopt;
    return Progress{std::clamp(fraction, 0.0, 1.0), shownTextField(event, "message")};
}

std::optional<Event> readResult(const json &event)
{
    const std::optional<QString> address = textField(event, "download_url");
    const std::optional<QString> filename = textField(event, "filename");
    // An absent asset_type ends like an unrecognised one, with no type, so the event is rejected
    // rather than given a default kind.
    const std::optional<AssetModelType> type = resultAssetType(textField(event, "asset_type").value_or(QString()));
    if (!address || !filename || !type)
        return std::nullopt;
    const QUrl url(*address, QUrl::StrictMode);
    if (!isHttpURL(url))
        return std::nullopt;
    // Provenance is optional, but when an object is present it must decode: a DecodingError leaves
    // this function and makes parsePage skip the whole result.
    Result result{url, *filename, *type, std::nullopt};
    if (const auto it = event.find("provenance"); it != event.end() && it->is_object())
        result.provenance = coding::decodeValue<GenerateProvenance>(*it);
    return result;
}

std::optional<Event> readEvent(const json &event, const QString &kind)
{
    if (kind == u"progress")
        return readProgress(event);
    if (kind == u"result")
        return readResult(event);
    if (kind == u"failed")
        return Failed{shownTextField(event, "error").value_or(QStringLiteral("The generation failed."))};
    if (kind == u"cancelled")
        return Cancelled{};
    // Logged here because parsePage adds its own warning just for progress and result events that
    // gave nothing.
    LoggingService::warn(eventsLogCategory, QStringLiteral("Ignoring generation event of unknown kind \"%1\"").arg(Text::graphemePrefix(kind, 64)));
    return std::nullopt;
}

} // namespace

Page parsePage(const QByteArray &body)
{
    const json reply = BackendHTTP::readReply(body);
    if (!reply.is_object() || !reply.contains("events") || !reply["events"].is_array())
        throw coding::DecodingError::dataCorrupted({}, QStringLiteral("Generation events reply has no events list"));
    Page page;
    for (const json &event : reply["events"]) {
        if (page.consumed == maxEventsPerReply)
            break;
        // Counted before the entry is examined, so a skipped event still moves the cursor and is
        // not requested again. With 300 events in a reply, 256 are counted and the cursor advances
        // by 256.
        ++page.consumed;
        const std::optional<QString> kind = event.is_object() ? textField(event, "kind") : std::nullopt;
        if (!kind) {
            LoggingService::warn(eventsLogCategory, QStringLiteral("Ignoring generation event without a kind"));
            continue;
        }
        try {
            if (std::optional<Event> read = readEvent(event, *kind))
                page.events.append(std::move(*read));
            else if (*kind == u"progress" || *kind == u"result")
                LoggingService::warn(eventsLogCategory, QStringLiteral("Ignoring malformed generation %1 event").arg(*kind));
        } catch (const coding::DecodingError &error) {
            LoggingService::warn(eventsLogCategory, QStringLiteral("Ignoring generation result with unreadable provenance: ")
                                                        + error.description());
        }
    }
    return page;
}

QString parseJobId(const QByteArray &body)
{
    const json reply = BackendHTTP::readReply(body);
    const std::optional<QString> id = reply.is_object() ? textField(reply, "job_id") : std::nullopt;
    // The runner puts this id into request paths as it stands, so it has to be a single harmless
    // segment.
    if (!id || id->isEmpty() || id->size() > 200 || !FileOps::isSafeFileName(*id))
        throw coding::DecodingError::dataCorrupted({}, QStringLiteral("Generation job reply has no usable job_id"));
    return *id;
}

} // namespace quorvel::GenerateJobEvents
