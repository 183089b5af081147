/*
 * Stores a project's identity, dates, chat thread headers, owner and stars as a JSON file in its
 * workspace directory, and rebuilds a project from them. of() flattens a Project into the record,
 * and project() joins the record with the parts supplied by the caller, such as the draft's
 * content. write() and read() move the record through the file, using the codec at the end.
 * Decoding checks the dates in the raw JSON a second time, because the date reader accepts more
 * forms than this file allows.
 */
#include "shared/workspace/ProjectWorkspaceMetadata.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/JsonCoding.h"

namespace quorvel {

ProjectWorkspaceMetadata::PersistedChatThread
ProjectWorkspaceMetadata::PersistedChatThread::of(const ChatThreadModel &thread)
{
    // Filled by position, so the order must match the field order of PersistedChatThread.
    return {thread.id, thread.title, thread.createdAt, thread.updatedAt, thread.openCodeSessionId,
            thread.openCodeParentSessionId};
}

ChatThreadModel ProjectWorkspaceMetadata::PersistedChatThread::chatThread() const
{
    // Only these six fields come back; anything else a ChatThreadModel holds keeps its default, so
    // a thread passed through of() and back may be poorer than it was.
    ChatThreadModel thread;
    thread.id = id;
    thread.title = title;
    thread.createdAt = createdAt;
    thread.updatedAt = updatedAt;
    thread.openCodeSessionId = openCodeSessionId;
    thread.openCodeParentSessionId = openCodeParentSessionId;
    return thread;
}

ProjectWorkspaceMetadata ProjectWorkspaceMetadata::of(const Project &project)
{
    ProjectWorkspaceMetadata record;
    // Stamped with the current version, whatever version an earlier record of the project carried.
    record.schemaVersion = currentSchemaVersion;
    record.projectID = project.id;
    // Leaves a proper slug unchanged and normalises one that was assigned to the field directly.
    record.projectSlug = Project::slugify(project.slug);
    record.projectCreatedAt = project.createdAt;
    record.projectModifiedAt = project.modifiedAt;
    record.draftID = project.draft.id;
    record.draftName = project.draft.name;
    record.draftCreatedAt = project.draft.createdAt;
    record.draftModifiedAt = project.draft.modifiedAt;
    record.activeChatThread = PersistedChatThread::of(project.chatThread);
    for (auto it = project.inactiveChatThreads.begin(); it != project.inactiveChatThreads.end(); ++it)
        record.inactiveChatThreads.insert(it.key(), PersistedChatThread::of(it.value()));
    record.chatThreadOrder = project.chatThreadOrder;
    record.ownerID = project.ownerID;
    record.starredAssetKeys = project.starredAssetKeys;
    return record;
}

Project ProjectWorkspaceMetadata::project(const ProjectParts &parts) const
{
    Draft draft;
    // Without content the draft gets the same canvas and rate as Project::newEmpty(): 1080 by 1920
    // at 30 fps, with an empty timeline.
    if (parts.draftContent) {
        draft = *parts.draftContent;
    } else {
        draft.width = 1080;
        draft.height = 1920;
        draft.fps = 30;
    }
    // Set after the content is copied, so the record's identity, name and dates win over those
    // inside the content.
    draft.id = draftID;
    draft.name = draftName;
    draft.createdAt = draftCreatedAt;
    draft.modifiedAt = draftModifiedAt;

    ChatThreadModel active;
    if (activeChatThread) {
        active = activeChatThread->chatThread();
    } else {
        // The ID is new on every call, so two calls on a record without an active thread give
        // projects that compare unequal.
        active.id = QUuid::createUuid();
        active.title = QStringLiteral("New chat");
        active.createdAt = QDateTime::currentDateTimeUtc();
        active.updatedAt = QDateTime::currentDateTimeUtc();
    }
    // The slug comes from `parts`, or from the draft's name when `parts` has none; the record's
    // own projectSlug is not consulted. Internal and deleted assets are not part of the record and
    // stay empty in the result.
    Project result = Project::make(projectID, parts.projectSlug, std::move(draft), projectCreatedAt,
                                   projectModifiedAt, std::move(active));
    for (auto it = inactiveChatThreads.begin(); it != inactiveChatThreads.end(); ++it)
        result.inactiveChatThreads.insert(it.key(), it.value().chatThread());
    result.chatThreadOrder = chatThreadOrder;
    result.starredAssetKeys = starredAssetKeys;
    // An owner supplied by the caller takes precedence; the recorded one is the fallback.
    result.ownerID = parts.ownerID ? parts.ownerID : ownerID;
    return result;
}

QByteArray ProjectWorkspaceMetadata::encoded() const
{
    // The date strategy must match the one in decode(). Dates are written in whole seconds, so the
    // milliseconds of a modification time do not survive the round trip.
    return coding::encodeJson(*this, coding::JsonStyle::file, coding::DateStrategy::iso8601);
}

ProjectWorkspaceMetadata ProjectWorkspaceMetadata::decode(const QByteArray &bytes)
{
    return coding::decodeJson<ProjectWorkspaceMetadata>(bytes, coding::DateStrategy::iso8601);
}

void ProjectWorkspaceMetadata::write(const QString &workspaceDirectory) const
{
    AtomicFile::write(workspaceDirectory + QLatin1Char('/') + fileName(), encoded());
}

std::optional<ProjectWorkspaceMetadata> ProjectWorkspaceMetadata::read(const QString &workspaceDirectory)
{
    QByteArray bytes;
    try {
        bytes = BoundedFile::read(workspaceDirectory + QLatin1Char('/') + fileName(), maxFileBytes);
    } catch (const FileSystemError &error) {
        // Only a file that does not exist means "no metadata". Other read errors and malformed
        // contents reach the caller as exceptions, so a damaged file is not mistaken for a new
        // workspace.
        if (error.errorNumber() == ENOENT)
            return std::nullopt;
        throw;
    }
    return decode(bytes);
}

size_t qHash(const ProjectWorkspaceMetadata::PersistedChatThread &thread, size_t seed)
{
    // has_value() is hashed beside the text because value_or() makes an absent session ID look
    // like an empty one, though the two compare unequal.
    return qHashMulti(seed, thread.id, thread.title, thread.createdAt, thread.updatedAt,
                      thread.openCodeSessionId.has_value(), thread.openCodeSessionId.value_or(QString()),
                      thread.openCodeParentSessionId.has_value(), thread.openCodeParentSessionId.value_or(QString()));
}

} // namespace quorvel

namespace quorvel::coding {

namespace {

// The file's dates are UTC in whole seconds, "2025-01-31T09:05:00Z", and only that form reads: a
// time-zone offset, which the date reader takes elsewhere, fails the read as a whole. Run after
// the keys decoded, so a missing or mistyped date keeps the decoder's own error.
void requireUtcDates(const nlohmann::json &object, std::initializer_list<const char *> keys, CodingPath path)
{
    for (const char *key : keys) {
        // Expects the key to be present and to hold a string; otherwise the JSON library's own
        // exception would escape instead of a DecodingError.
        const std::string &text = object.at(key).get_ref<const std::string &>();
        // "2025-01-31T09:05:00Z" has 20 characters. "2025-01-31T09:05:00+02:00" has 25 and fails,
        // as does a fraction of a second. `path` is a copy, so appending the key leaves the
        // caller's path alone.
        if (text.size() != 20 || text.back() != 'Z') {
            path.append(CodingKey::named(key));
            throw DecodingError::dataCorrupted(path, QStringLiteral("Expected date string to be ISO8601-formatted."));
        }
    }
}

} // namespace

nlohmann::json Codec<ProjectWorkspaceMetadata>::encode(const ProjectWorkspaceMetadata &record, CodingContext &context)
{
    nlohmann::json object = nlohmann::json::object();
    JsonEncoder c(object, context);
    c.required("schemaVersion", record.schemaVersion);
    c.required("projectID", record.projectID);
    c.required("projectSlug", record.projectSlug);
    c.required("projectCreatedAt", record.projectCreatedAt);
    c.required("projectModifiedAt", record.projectModifiedAt);
    c.required("draftID", record.draftID);
    c.required("draftName", record.draftName);
    c.required("draftCreatedAt", record.draftCreatedAt);
    c.required("draftModifiedAt", record.draftModifiedAt);
    c.optional("activeChatThread", record.activeChatThread);
    c.required("inactiveChatThreads", record.inactiveChatThreads);
    c.required("chatThreadOrder", record.chatThreadOrder);
    c.optional("ownerID", record.ownerID);
    // Left out when empty; decode() reads a missing key as an empty set, so nothing is lost.
    if (!record.starredAssetKeys.isEmpty())
        c.required("starredAssetKeys", record.starredAssetKeys);
    return object;
}

void Codec<ProjectWorkspaceMetadata>::decode(const nlohmann::json &value, ProjectWorkspaceMetadata &out,
                                             CodingContext &context)
{
    JsonDecoder c(detail::expectObject(value, context.path), context);
    ProjectWorkspaceMetadata record;
    std::optional<qint64> version;
    // A missing version gives 2, 1 gives 2, and 3 stays 3.
    c.optional("schemaVersion", version);
    // Versions 2 and below (and none) read as 2; later ones are kept as they are.
    record.schemaVersion = std::max<qint64>(version.value_or(2), 2);
    c.required("projectID", record.projectID);
    // Read before the slug, which falls back to this name when "projectSlug" is absent.
    c.required("draftName", record.draftName);
    std::optional<QString> slug;
    c.optional("projectSlug", slug);
    record.projectSlug = Project::slugify(slug.value_or(record.draftName));
    c.required("projectCreatedAt", record.projectCreatedAt);
    c.required("projectModifiedAt", record.projectModifiedAt);
    c.required("draftID", record.draftID);
    c.required("draftCreatedAt", record.draftCreatedAt);
    c.required("draftModifiedAt", record.draftModifiedAt);
    c.optional("activeChatThread", record.activeChatThread);
    c.optionalOr("inactiveChatThreads", record.inactiveChatThreads, {});
    c.optionalOr("chatThreadOrder", record.chatThreadOrder, {});
    c.optional("ownerID", record.ownerID);
    c.optionalOr("starredAssetKeys", record.starredAssetKeys, {});
    // Works on the raw JSON, since the decoded dates no longer show which form they were written
    // in.
    requireUtcDates(value, {"projectCreatedAt", "projectModifiedAt", "draftCreatedAt", "draftModifiedAt"}, context.path);
    // An absent thread leaves the optional empty, and the at() below would throw on the missing
    // key.
    if (record.activeChatThread) {
        CodingPath path = context.path;
        path.append(CodingKey::named("activeChatThread"));
        requireUtcDates(value.at("activeChatThread"), {"createdAt", "updatedAt"}, path);
    }
    // The key may be missing, which reads as an empty hash; the check keeps at() from being
    // reached then.
    if (!record.inactiveChatThreads.isEmpty()) {
        // Written as [id, thread, id, thread, ...]: the threads are the odd elements.
        const nlohmann::json &pairs = value.at("inactiveChatThreads");
        // For [idA, A, idB, B] this visits 1 and 3, and a bad date in B is reported under index 3
        // of the array.
        for (std::size_t index = 1; index < pairs.size(); index += 2) {
            CodingPath path = context.path;
            path.append(CodingKey::named("inactiveChatThreads"));
            path.append(CodingKey::index(int(index)));
            requireUtcDates(pairs.at(index), {"createdAt", "updatedAt"}, path);
        }
    }
    // Assigned only after the date checks, so a rejected file leaves `out` untouched.
    out = std::move(record);
}

} // namespace quorvel::coding
