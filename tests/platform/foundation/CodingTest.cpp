#include "platform/foundation/Coding.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::coding;
using nlohmann::json;

namespace {

enum class Role { user, assistant, system };

} // namespace

template <>
struct quorvel::coding::StringEnum<Role> {
    static constexpr const char *typeName = "ChatRoleModel";
    static constexpr std::pair<Role, const char *> cases[] = {
        {Role::user, "user"}, {Role::assistant, "assistant"}, {Role::system, "system"}};
};

namespace {

struct Item {
    QString name;
    std::optional<qint64> count;

    template <class C>
    void code(C &c)
    {
        c.required("name", name);
        c.optional("count", count);
    }
    bool operator==(const Item &) const = default;
};

struct Box {
    QUuid id;
    Role role = Role::user;
    std::vector<Item> items;
    std::optional<QString> title;
    QList<QString> tags;

    template <class C>
    void code(C &c)
    {
        c.required("id", id);
        c.required("role", role);
        c.required("items", items);
        c.optional("title", title);
        c.optionalOr("tags", tags, {});
    }
    bool operator==(const Box &) const = default;
};

struct CancelTurn {
    static constexpr const char *caseName = "cancelTurn";
    QUuid jobID;

    template <class C>
    void code(C &c) { c.required("jobID", jobID); }
    bool operator==(const CancelTurn &) const = default;
};

using ViewRequest = PayloadCase<"viewRequest", Item>;
using PressRefresh = PayloadCase<"pressRefresh", Item>;
using Discover = EmptyCase<"discoverOpenLibraries">;
using Intent = std::variant<ViewRequest, PressRefresh, CancelTurn, Discover>;

struct Envelope {
    Intent intent;
    std::optional<QString> accessToken;

    template <class C>
    void code(C &c)
    {
        c.required("intent", intent);
        c.optional("accessToken", accessToken);
    }
    bool operator==(const Envelope &) const = default;
};

} // namespace

template <>
struct quorvel::coding::CodingTypeName<Intent> {
    static constexpr const char *value = "FCPIntent";
};

namespace {

const QUuid sampleId = QUuid::fromString(QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));

template <class T>
DecodingError decodeFailure(const char *text)
{
    try {
        decodeJson<T>(QByteArray(text));
    } catch (const DecodingError &error) {
        return error;
    }
    ADD_FAILURE() << "decoded without error: " << text;
    return DecodingError::dataCorrupted({}, {});
}

TEST(JsonCoding, RecordRoundTripsInWireStyle)
{
    Box box{sampleId, Role::assistant, {{"a/b", 3}, {"c", std::nullopt}}, std::nullopt, {}};
    const QByteArray bytes = encodeJson(box, JsonStyle::wire);
    EXPECT_EQ(bytes,
              R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","items":[{"count":3,"name":"a/b"},{"name":"c"}],"role":"assistant","tags":[]})");
    EXPECT_EQ(decodeJson<Box>(bytes), box);
}

TEST(JsonCoding, FileStyleIsPrettyWithSortedKeys)
{
    json value = {{"zeta", json::array({1, 2})}, {"alpha", {{"b", "x/y"}, {"a", json::object()}}}, {"empty", json::array()}};
    EXPECT_EQ(writeJson(value, JsonStyle::file),
              "{\n"
              "  \"alpha\" : {\n"
              "    \"a\" : {},\n"
              "    \"b\" : \"x/y\"\n"
              "  },\n"
              "  \"empty\" : [],\n"
              "  \"zeta\" : [\n"
              "    1,\n"
              "    2\n"
              "  ]\n"
              "}");
    EXPECT_EQ(writeJson(json("a/b"), JsonStyle::wire), "\"a/b\"");
}

TEST(JsonCoding, RequiredOptionalAndUnknownKeys)
{
    struct Case {
        const char *json;
        std::optional<DecodingError::Kind> failure;
        QString path;
    };
    const Case cases[] = {
        // required keys: missing, null, wrong type
        {R"({"role":"user","items":[]})", DecodingError::Kind::keyNotFound, ""},
        {R"({"id":null,"role":"user","items":[]})", DecodingError::Kind::valueNotFound, "id"},
        {R"({"id":5,"role":"user","items":[]})", DecodingError::Kind::typeMismatch, "id"},
        {R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","role":"user","items":[{}]})",
         DecodingError::Kind::keyNotFound, "items.Index 0"},
        // optional: missing and null are absent, a wrong type fails
        {R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","role":"user","items":[{"name":"a","count":null}]})",
         std::nullopt, ""},
        {R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","role":"user","items":[{"name":"a","count":"1"}]})",
         DecodingError::Kind::typeMismatch, "items.Index 0.count"},
        {R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","role":"user","items":[],"title":null,"tags":null})",
         std::nullopt, ""},
        {R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","role":"user","items":[],"tags":[1]})",
         DecodingError::Kind::typeMismatch, "tags.Index 0"},
        // unknown keys at every level
        {R"({"x":{"deep":[1]},"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","role":"user","items":[{"name":"a","y":null}]})",
         std::nullopt, ""},
        // string enumeration: case-sensitive
        {R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","role":"User","items":[]})",
         DecodingError::Kind::dataCorrupted, "role"},
        // the whole document must be an object
        {R"([])", DecodingError::Kind::typeMismatch, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        try {
            const Box box = decodeJson<Box>(QByteArray(c.json));
            EXPECT_FALSE(c.failure.has_value());
            EXPECT_EQ(box.id, sampleId);
        } catch (const DecodingError &error) {
            ASSERT_TRUE(c.failure.has_value()) << error.description().toStdString();
            EXPECT_EQ(error.kind(), *c.failure);
            EXPECT_EQ(codingPathText(error.codingPath()), c.path);
        }
    }
}

TEST(JsonCoding, ErrorTexts)
{
    const DecodingError missing = decodeFailure<Item>(R"({})");
    EXPECT_EQ(missing.description(), "keyNotFound: No value associated with key \"name\".");
    EXPECT_EQ(missing.key()->stringValue, "name");

    const DecodingError null = decodeFailure<Item>(R"({"name":null})");
    EXPECT_EQ(null.description(), "valueNotFound: Expected String value but found null instead. (coding path: name)");
    EXPECT_EQ(null.typeName(), "String");

    const DecodingError mismatch = decodeFailure<Item>(R"({"name":"a","count":true})");
    EXPECT_EQ(mismatch.debugDescription(), "Expected to decode Int but found bool instead.");

    const DecodingError role = decodeFailure<Box>(
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","role":"robot","items":[]})");
    EXPECT_EQ(role.debugDescription(), "Cannot initialize ChatRoleModel from invalid String value robot");
}

TEST(JsonCoding, EnumerationWithValues)
{
    struct Case {
        Intent intent;
        const char *json;
    };
    const Case cases[] = {
        {ViewRequest{{"w", 1}}, R"({"viewRequest":{"_0":{"count":1,"name":"w"}}})"},
        {CancelTurn{sampleId}, R"({"cancelTurn":{"jobID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}})"},
        {Discover{}, R"({"discoverOpenLibraries":{}})"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(encodeJson(c.intent, JsonStyle::wire), c.json);
        EXPECT_EQ(decodeJson<Intent>(c.json), c.intent);
    }
    // One known case plus unknown keys decodes; members of an empty case are ignored.
    EXPECT_EQ(decodeJson<Intent>(R"({"other":1,"discoverOpenLibraries":{"x":1}})"), Intent(Discover{}));
    EXPECT_EQ(decodeJson<Intent>(R"({"cancelTurn":{"jobID":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"}})"),
              Intent(CancelTurn{sampleId}));
}

TEST(JsonCoding, EnumerationWithValuesFailures)
{
    struct Case {
        const char *json;
        DecodingError::Kind kind;
        QString path;
        QString description;
    };
    const QString invalidKeys = "Invalid number of keys found, expected one.";
    const Case cases[] = {
        {R"({"intent":{}})", DecodingError::Kind::typeMismatch, "intent", invalidKeys},
        {R"({"intent":{"viewRequest":{"_0":{"name":"a"}},"pressRefresh":{"_0":{"name":"a"}}}})",
         DecodingError::Kind::typeMismatch, "intent", invalidKeys},
        {R"({"intent":{"ViewRequest":{"_0":{"name":"a"}}}})", DecodingError::Kind::typeMismatch, "intent", invalidKeys},
        {R"({"intent":{"viewRequest":{}}})", DecodingError::Kind::keyNotFound, "intent.viewRequest", {}},
        {R"({"intent":{"cancelTurn":{"_0":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}}})",
         DecodingError::Kind::keyNotFound, "intent.cancelTurn", {}},
        {R"({"intent":{"cancelTurn":{"jobID":"not-a-uuid"}}})", DecodingError::Kind::dataCorrupted,
         "intent.cancelTurn.jobID", "Attempted to decode UUID from invalid UUID string."},
        {R"({"intent":{"discoverOpenLibraries":null}})", DecodingError::Kind::typeMismatch,
         "intent.discoverOpenLibraries", {}},
        {R"({"intent":{"discoverOpenLibraries":[]}})", DecodingError::Kind::typeMismatch,
         "intent.discoverOpenLibraries", {}},
        {R"({"accessToken":"t"})", DecodingError::Kind::keyNotFound, "", {}},
        {R"({"intent":{"discoverOpenLibraries":{}},"accessToken":7})", DecodingError::Kind::typeMismatch,
         "accessToken", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const DecodingError error = decodeFailure<Envelope>(c.json);
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(codingPathText(error.codingPath()), c.path);
        if (!c.description.isEmpty()) {
            EXPECT_EQ(error.debugDescription(), c.description);
        }
        if (c.description == invalidKeys) {
            EXPECT_EQ(error.typeName(), "FCPIntent");
        }
    }
}

TEST(JsonCoding, EnvelopeTokenPresence)
{
    const Envelope withoutToken{Discover{}, std::nullopt};
    EXPECT_EQ(encodeJson(withoutToken, JsonStyle::wire), R"({"intent":{"discoverOpenLibraries":{}}})");
    const Envelope emptyToken{Discover{}, QString("")};
    EXPECT_EQ(encodeJson(emptyToken, JsonStyle::wire), R"({"accessToken":"","intent":{"discoverOpenLibraries":{}}})");
    EXPECT_EQ(decodeJson<Envelope>(R"({"accessToken":"","intent":{"discoverOpenLibraries":{}}})"), emptyToken);
    EXPECT_EQ(decodeJson<Envelope>(R"({"accessToken":null,"intent":{"discoverOpenLibraries":{}},"x":1})"), withoutToken);
    // Slashes are accepted escaped on the way in.
    EXPECT_EQ(decodeJson<Item>(R"({"name":"a\/b"})").name, "a/b");
}

} // namespace
