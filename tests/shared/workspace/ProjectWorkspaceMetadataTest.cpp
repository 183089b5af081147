/*
 * Tests the record that stores a project's metadata in a workspace folder, from JSON text to
 * record to project and back. Two helpers supply a minimal valid document and decode an edited
 * copy of it, so a test changes one key and looks at the effect. The later tests go the other way,
 * building the record from a project, encoding it, and finally writing it to a real folder and
 * reading it again.
 */
#include "shared/workspace/ProjectWorkspaceMetadata.h"

#include "platform/foundation/JsonCoding.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Holds just the keys that decoding cannot do without. The two ids differ in letter case on
// purpose of coverage: both cases must be accepted.
nlohmann::json requiredOnly()
{
    return nlohmann::json::parse(R"({
        "projectID": "0a0b0c0d-0000-4000-8000-000000000001",
        "projectCreatedAt": "2025-01-31T09:05:00Z",
        "projectModifiedAt": "2025-01-31T09:06:00Z",
        "draftID": "0A0B0C0D-0000-4000-8000-000000000002",
        "draftName": "My Project",
        "draftCreatedAt": "2025-01-31T09:05:00Z",
        "draftModifiedAt": "2025-01-31T09:07:00Z"
    })");
}

// Goes through text, so the edited JSON takes the byte decoder's full path.
ProjectWorkspaceMetadata read(const nlohmann::json &json)
{
    return ProjectWorkspaceMetadata::decode(QByteArray::fromStdString(json.dump()));
}

TEST(ProjectWorkspaceMetadata, SevenRequiredKeysReadWithDefaults)
{
    const ProjectWorkspaceMetadata record = read(requiredOnly());
    // A document without a version counts as version 2, and its slug is made from the draft's
    // name.
    EXPECT_EQ(record.schemaVersion, 2);
    EXPECT_EQ(record.projectSlug, QStringLiteral("my-project"));
    EXPECT_FALSE(record.activeChatThread.has_value());
    EXPECT_TRUE(record.inactiveChatThreads.isEmpty());
    EXPECT_FALSE(record.ownerID.has_value());

    const Project project = record.project();
    EXPECT_EQ(project.chatThread.title, QStringLiteral("New chat"));
    EXPECT_EQ(project.draft.width, 1080);
    EXPECT_EQ(project.draft.fps, 30);
    EXPECT_EQ(project.slug, QStringLiteral("my-project"));
    // The record has no owner here, so the one passed by the caller is used.
    EXPECT_EQ(record.project({.ownerID = QStringLiteral("me")}).ownerID, QStringLiteral("me"));
}

TEST(ProjectWorkspaceMetadata, VersionsAndSlugs)
{
    // Anything below 2, and null, is raised to 2, while a higher number such as 9 is kept as read
    // and not lowered to the version that writing uses.
    const struct {
        const char *name;
        nlohmann::json version;
        qint64 expected;
    } versions[] = {{"one", 1, 2}, {"zero", 0, 2}, {"negative", -3, 2}, {"null", nullptr, 2}, {"nine", 9, 9}};
    for (const auto &c : versions) {
        SCOPED_TRACE(c.name);
        nlohmann::json json = requiredOnly();
        json["schemaVersion"] = c.version;
        EXPECT_EQ(read(json).schemaVersion, c.expected);
    }
    nlohmann::json json = requiredOnly();
    // An empty slug differs from a missing one: it goes through the slug rule and yields the
    // fallback, not my-project from the draft's name.
    json["projectSlug"] = "";
    EXPECT_EQ(read(json).projectSlug, QStringLiteral("untitled-project"));
}

TEST(ProjectWorkspaceMetadata, ReadFailures)
{
    // Dates must be whole seconds ending in Z. Even an offset of -00:00, which means the same
    // instant, is refused, and the rule reaches into active and inactive threads. Threads must be
    // an array of id and thread pairs, so an object or an odd length fails.
    const struct {
        const char *name;
        const char *key;
        nlohmann::json value;
    } cases[] = {
        {"fractional seconds", "projectCreatedAt", "2025-01-31T09:05:00.5Z"},
        {"a time-zone offset", "projectModifiedAt", "2025-01-31T10:05:01+01:00"},
        {"a thread's date with an offset", "activeChatThread",
         nlohmann::json::parse(R"({"id":"0A0B0C0D-0000-4000-8000-000000000003","title":"Cut",)"
                               R"("createdAt":"2025-01-31T09:05:00Z","updatedAt":"2025-01-31T09:05:00-00:00"})")},
        {"an inactive thread's date with an offset", "inactiveChatThreads",
         nlohmann::json::parse(R"(["0A0B0C0D-0000-4000-8000-000000000004",{"id":"0A0B0C0D-0000-4000-8000-000000000004",)"
                               R"("title":"Old","createdAt":"2025-01-31T09:05:00+02:00","updatedAt":"2025-01-31T09:05:00Z"}])")},
        {"missing draft name", "draftName", nullptr},
        {"threads as an object", "inactiveChatThreads", nlohmann::json::object()},
        {"odd-length threads", "inactiveChatThreads", nlohmann::json::array({"0A0B0C0D-0000-4000-8000-000000000003"})},
        {"bad UUID", "draftID", "not-a-uuid"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json json = requiredOnly();
        // A null value in the table stands for removing the key, not for writing null.
        if (c.value.is_null())
            json.erase(c.key);
        else
            json[c.key] = c.value;
        EXPECT_THROW(read(json), coding::DecodingError);
    }
}

TEST(ProjectWorkspaceMetadata, WrittenFromAProject)
{
    Project project = Project::newEmpty(QStringLiteral("Trip"));
    // The 789 milliseconds must be cut on writing, because the reader refuses fractional seconds.
    project.createdAt = QDateTime::fromMSecsSinceEpoch(1738314300789, Qt::UTC); // with a fraction
    ChatThreadModel first;
    first.id = QUuid::createUuid();
    first.title = QStringLiteral("one");
    first.createdAt = first.updatedAt = project.createdAt;
    first.openCodeSessionId = QStringLiteral("ses_1");
    // Copies the first thread, so the two differ only in id and in having a session id.
    ChatThreadModel second = first;
    second.id = QUuid::createUuid();
    second.openCodeSessionId.reset();
    project.inactiveChatThreads = {{first.id, first}, {second.id, second}};

    const nlohmann::json json = nlohmann::json::parse(ProjectWorkspaceMetadata::of(project).encoded().toStdString());
    EXPECT_EQ(json.at("schemaVersion"), 4);
    // Two threads give four elements, an id before each thread.
    EXPECT_EQ(json.at("inactiveChatThreads").size(), 4u);
    // The order is written even when empty, unlike the starred keys and the owner, which are left
    // out.
    EXPECT_EQ(json.at("chatThreadOrder"), nlohmann::json::array());
    EXPECT_FALSE(json.contains("starredAssetKeys"));
    EXPECT_FALSE(json.contains("ownerID"));
    EXPECT_TRUE(json.contains("activeChatThread"));
    EXPECT_FALSE(json.at("activeChatThread").contains("openCodeSessionId"));
    EXPECT_EQ(json.at("projectCreatedAt"), "2025-01-31T09:05:00Z");

    const Project back = read(json).project();
    EXPECT_EQ(back.id, project.id);
    // The round trip loses the fraction: 1738314300789 ms comes back as 1738314300 s.
    EXPECT_EQ(back.createdAt, QDateTime::fromSecsSinceEpoch(1738314300, Qt::UTC));
    EXPECT_EQ(back.inactiveChatThreads.value(first.id).openCodeSessionId, QStringLiteral("ses_1"));
    EXPECT_EQ(back.chatThread.id, project.chatThread.id);
}

TEST(ProjectWorkspaceMetadata, FileRoundTripInAWorkspace)
{
    quorvel::testing::ScratchDir scratch;
    // A folder without a record gives an empty optional, not an exception.
    EXPECT_EQ(ProjectWorkspaceMetadata::read(scratch.path()), std::nullopt);
    const ProjectWorkspaceMetadata record = ProjectWorkspaceMetadata::of(Project::newEmpty(QStringLiteral("A")));
    // The record's name starts with a dot, so the listing below needs the Hidden flag to see it.
    // That flag would also reveal a hidden temporary file left behind.
    record.write(scratch.path());
    // The record is all the write leaves in the user's workspace.
    EXPECT_EQ(QDir(scratch.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral(".project_metadata.json")});
    const auto back = ProjectWorkspaceMetadata::read(scratch.path());
    // Stops the test on an empty result, since the next lines dereference it.
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->projectID, record.projectID);
    EXPECT_EQ(back->schemaVersion, 4);
}

} // namespace
