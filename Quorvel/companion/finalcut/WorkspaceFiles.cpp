/*
 * Turns a workspace's chat threads file and media manifest into plain structs of optional fields.
 * Each reader gives parsedFile a shape naming the keys it needs, then walks the pruned document
 * through the optional helpers. An unreadable file yields nothing, an absent or null key yields an
 * empty field, and a value of the wrong type throws DecodeFailure, so one bad entry fails the file
 * as a whole. A key has to stand both in the shape and in the reader that asks for it, or its
 * value does not get through.
 */
#include "Quorvel/companion/finalcut/WorkspaceFiles.h"

#include "Quorvel/companion/finalcut/FinalCutPaths.h"
#include "Quorvel/companion/finalcut/PrunedJsonReader.h"
#include "platform/foundation/Iso8601.h"
#include "shared/process/LoggingService.h"

#include <nlohmann/json.hpp>

namespace quorvel::WorkspaceFiles {

namespace {

using json = nlohmann::json;

// Does not return, so callers go on to use the value without an else branch. The key "title" with
// "a string" gives: typeMismatch: "title" is not a string.
[[noreturn]] void mismatch(const char *key, const char *expected)
{
    throw DecodeFailure(std::string("typeMismatch: \"") + key + "\" is not " + expected);
}

// Folds an absent key and an explicit null into one null pointer, so both count as not given. The
// pointer leads into the object itself and is valid only while the document lives.
const json *member(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::optional<QString> optionalText(const json &object, const char *key)
{
    const json *value = member(object, key);
    if (!value)
        return std::nullopt;
    // An empty string passes this test and is kept as a present value, distinct from a missing
    // key.
    if (!value->is_string())
        mismatch(key, "a string");
    return QString::fromStdString(value->get<std::string>());
}

std::optional<bool> optionalBool(const json &object, const char *key)
{
    const json *value = member(object, key);
    if (!value)
        return std::nullopt;
    // Nothing is coerced: 0, 1 or "true" is a mismatch, not a boolean.
    if (!value->is_boolean())
        mismatch(key, "a boolean");
    return value->get<bool>();
}

const json *optionalObject(const json &object, const char *key)
{
    const json *value = member(object, key);
    if (value && !value->is_object())
        mismatch(key, "an object");
    return value;
}

const json *optionalArray(const json &object, const char *key)
{
    const json *value = member(object, key);
    if (value && !value->is_array())
        mismatch(key, "an array");
    return value;
}

// Workspace files are written by agents and may be of any size: they stream through the parser,
// which keeps only what the readers take, so a large chat or manifest is read whole in little memory.
std::optional<json> parsedFile(const QString &path, const JsonShape &shape)
{
    PrunedJsonReader::Result read = PrunedJsonReader::read(path, shape);
    // Only this status becomes an empty result; the other failures throw, so callers can tell a
    // file that could not be read from one that is damaged.
    if (read.status == PrunedJsonReader::Result::Status::unreadable)
        return std::nullopt;
    if (read.status == PrunedJsonReader::Result::Status::notJson)
        throw DecodeFailure("dataCorrupted: the data is not valid JSON");
    if (!read.document.is_object())
        throw DecodeFailure("typeMismatch: the top level is not an object");
    // The document is a member of a local, which a plain return would copy; the move hands the
    // tree over instead.
    return std::move(read.document);
}

// A list the reader only counts: its length, as the pruned document keeps it.
std::optional<int> optionalCount(const json &object, const char *key)
{
    const json *value = member(object, key);
    if (!value)
        return std::nullopt;
    // A counted list arrives as an object holding "count", so {"count": 3} gives 3. The message
    // still says array, because that is what the file itself should hold.
    if (!value->is_object())
        mismatch(key, "an array");
    return int(value->at("count").get<json::number_unsigned_t>());
}

const JsonShape &chatThreadsShape()
{
    // Built on the first call and shared by later ones; the reference stays valid for the life of
    // the program.
    static const JsonShape shape = JsonShape::object({
        {"activeThreadId", JsonShape::value()},
        {"threads", JsonShape::elements(JsonShape::object({
                        {"agentBinding", JsonShape::object({{"backendIdentifier", JsonShape::value()},
                                                            {"backendDisplayName", JsonShape::value()},
                                                            {"modelDisplayName", JsonShape::value()},
                                                            {"reasoningDisplayName", JsonShape::value()}})},
                        {"thread", JsonShape::object({{"id", JsonShape::value()},
                                                      {"title", JsonShape::value()},
                                                      {"updatedAt", JsonShape::value()},
                                                      {"messages", JsonShape::count()}})},
                    }))},
    });
    return shape;
}

const JsonShape &mediaManifestShape()
{
    static const JsonShape shape = [] {
        std::map<std::string, JsonShape> record;
        // These nine names are the ones readMediaManifest asks for; a field added there needs its
        // key here too.
        for (const char *key : {"id", "display_name", "kind", "summary_path", "resolved_path", "source_path",
                                "canonical_uri", "source_uri", "in_timeline"})
            record.emplace(key, JsonShape::value());
        return JsonShape::object({{"records", JsonShape::elements(JsonShape::object(std::move(record)))}});
    }();
    return shape;
}

} // namespace

std::optional<ChatThreadsFile> readChatThreadsFile(const QString &path)
{
    // The pointers taken below lead into this document, so it has to stay in scope until the last
    // field is copied out.
    const auto document = parsedFile(path, chatThreadsShape());
    if (!document)
        return std::nullopt;
    ChatThreadsFile file;
    file.activeThreadId = optionalText(*document, "activeThreadId");
    // A missing list leaves file.threads empty, while a list of no entries gives a present, empty
    // QList.
    if (const json *threads = optionalArray(*document, "threads")) {
        QList<ThreadRecord> records;
        for (const json &entry : *threads) {
            // Looking up a key in a JSON value that is not an object finds nothing, so without
            // this test an entry such as 7 would pass as a record with no fields.
            if (!entry.is_object())
                mismatch("threads", "a list of objects");
            ThreadRecord record;
            if (const json *binding = optionalObject(entry, "agentBinding")) {
                record.agentBinding = AgentBinding{optionalText(*binding, "backendIdentifier"),
                                                   optionalText(*binding, "backendDisplayName"),
                                                   optionalText(*binding, "modelDisplayName"),
                                                   optionalText(*binding, "reasoningDisplayName")};
            }
            if (const json *thread = optionalObject(entry, "thread")) {
                // The closing nullopt is messageCount, filled in by the next statement.
                ThreadInfo info{optionalText(*thread, "id"), optionalText(*thread, "title"),
                                optionalText(*thread, "updatedAt"), std::nullopt};
                info.messageCount = optionalCount(*thread, "messages");
                record.thread = info;
            }
            records.append(record);
        }
        file.threads = records;
    }
    return file;
}

// A manifest without "records" gives an empty list, unlike the chat threads, where a missing list
// stays distinguishable; nothing at all means the file could not be read.
std::optional<QList<FinalCutManifestRecord>> readMediaManifest(const QString &path)
{
    const auto document = parsedFile(path, mediaManifestShape());
    if (!document)
        return std::nullopt;
    QList<FinalCutManifestRecord> records;
    if (const json *list = optionalArray(*document, "records")) {
        for (const json &entry : *list) {
            if (!entry.is_object())
                mismatch("records", "a list of objects");
            // The values are matched to the record by position. Eight of the nine come from
            // optionalText, so two swapped ones would still compile.
            records.append({optionalText(entry, "id"), optionalText(entry, "display_name"), optionalText(entry, "kind"),
                            optionalText(entry, "summary_path"), optionalText(entry, "resolved_path"),
                            optionalText(entry, "source_path"), optionalText(entry, "canonical_uri"),
                            optionalText(entry, "source_uri"), optionalBool(entry, "in_timeline")});
        }
    }
    return records;
}

std::optional<QDateTime> threadDate(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    // A text ending in 12:00:05.250Z is taken here; one ending in 12:00:05Z yields nothing and
    // goes on to the second parser, whose answer is final.
    if (auto date = parseIso8601WithFractionalSeconds(*text))
        return date;
    return parseIso8601(*text);
}

// Both failures come back as an empty result, but only the undecodable file leaves a warning; an
// unreadable one passes silently. Exceptions other than DecodeFailure go on to the caller.
std::optional<ChatThreadsFile> loadChatThreads(const QString &workspace)
{
    const QString path = FinalCutPaths::chatThreadsFile(workspace);
    try {
        return readChatThreadsFile(path);
    } catch (const DecodeFailure &error) {
        LoggingService::warn(QStringLiteral("FinalCutDiagnostics"), QStringLiteral("readChatThreads: failed to decode ") +
                                                                         path + QStringLiteral(": ") +
                                                                         QString::fromUtf8(error.what()));
        return std::nullopt;
    }
}

} // namespace quorvel::WorkspaceFiles
