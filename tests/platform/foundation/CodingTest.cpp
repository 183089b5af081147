/*
 * Pins down the JSON coding layer: exact output text, accepted input, and the kind, path and
 * wording of failures. A record describes its keys once in a code() template, which encodeJson and
 * decodeJson both run with their own coder type. String enumerations and enumerations with values
 * plug in through template specialisations and a variant of case types. Many tests are tables
 * whose rows hold a JSON text and either the expected value or the expected error.
 */
#include "platform/foundation/Coding.h"
#include "platform/foundation/FoundationJson.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::coding;
using nlohmann::json;

namespace {

enum class Role { user, assistant, system };

} // namespace

template <>
struct quorvel::coding::StringEnum<Role> {
    // Appears in the error for an unknown string, as in "Cannot initialize ChatRoleModel from
    // invalid String value robot". The text follows this constant, not the C++ name.
    static constexpr const char *typeName = "ChatRoleModel";
    static constexpr std::pair<Role, const char *> cases[] = {
        {Role::user, "user"}, {Role::assistant, "assistant"}, {Role::system, "system"}};
};

namespace {

struct Item {
    QString name;
    std::optional<qint64> count;

    // One body serves both directions: the coder either reads into the members or writes from
    // them. A key changed here changes both formats at once.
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
        // A missing or null key gives the empty list, but encoding still writes the key, as
        // "tags":[]. An absent title is left out instead.
        c.optionalOr("tags", tags, {});
    }
    bool operator==(const Box &) const = default;
};

struct CancelTurn {
    // The outer key of this case in JSON. The members go in an object below it, under their own
    // names, whereas a PayloadCase wraps its single value under "_0".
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

// Holds a variant as a member, so errors inside a case carry the whole path, such as
// intent.cancelTurn.jobID.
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
    // Reported as the type name when an object does not hold exactly one known case key.
    static constexpr const char *value = "FCPIntent";
};

namespace {

// Written in lower case here, while encoding gives upper case. Decoding accepts both, so the
// tables can mix them.
const QUuid sampleId = QUuid::fromString(QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));

// Returns the error that decoding threw, so a test can inspect it. If decoding succeeds, the test
// is marked as failed and a placeholder error is returned so that the caller can carry on.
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
    // The second item has no count, so its object holds only a name. Null is never written for it.
    Box box{sampleId, Role::assistant, {{"a/b", 3}, {"c", std::nullopt}}, std::nullopt, {}};
    const QByteArray bytes = encodeJson(box, JsonStyle::wire);
    // Keys come out sorted at each level, not in the order code() lists them. Callers can
    // therefore compare the bytes directly.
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
    // Slashes stay unescaped in this style, unlike in the Foundation style tested next.
    EXPECT_EQ(writeJson(json("a/b"), JsonStyle::wire), "\"a/b\"");
}

TEST(JsonCoding, FoundationStyleEscapesSlashesAndOpensEmptyContainers)
{
    json value = {{"b", json::array()}, {"a", {{"path", "spine[0]/title"}, {"at", 12.0}, {"len", 0.25}}}};
    // Differs from the file style in two ways: slashes are written as \/, and an empty array spans
    // three lines with a blank one between the brackets. A whole double loses its fraction, so
    // 12.0 becomes 12.
    EXPECT_EQ(writeFoundationJson(value),
              "{\n"
              "  \"a\" : {\n"
              "    \"at\" : 12,\n"
              "    \"len\" : 0.25,\n"
              "    \"path\" : \"spine[0]\\/title\"\n"
              "  },\n"
              "  \"b\" : [\n"
              "\n"
              "  ]\n"
              "}");
}

TEST(JsonCoding, RequiredOptionalAndUnknownKeys)
{
    struct Case {
        const char *json;
        // Empty means the text must decode.
        std::optional<DecodingError::Kind> failure;
        // Where the error arose. For a missing key this is the enclosing object, so an item
        // without a name gives "items.Index 0". For a null or wrongly typed value it ends with the
        // key itself.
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
            // Reached only when decoding succeeded, so it catches rows that should have failed.
            // The handler below checks the opposite case.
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
    // The missing key is kept apart from the path. fullPath() joins the two, giving "name" here,
    // while the plain path would be empty.
    EXPECT_EQ(missing.key()->stringValue, "name");
    EXPECT_EQ(codingPathText(missing.fullPath()), "name");

    const DecodingError null = decodeFailure<Item>(R"({"name":null})");
    // A null in a required place differs from a missing key: the kind changes, and the path now
    // includes the key.
    EXPECT_EQ(null.description(), "valueNotFound: Expected String value but found null instead. (coding path: name)");
    EXPECT_EQ(null.typeName(), "String");

    const DecodingError mismatch = decodeFailure<Item>(R"({"name":"a","count":true})");
    // A 64-bit integer is called Int in messages, and a C++ int is called Int32, as the range rows
    // further down show.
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
    // The three shapes: a value wrapped under "_0", a case with named members, and a case with no
    // members, which is still written as an empty object.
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
    // Only known case names are counted, so the same text covers none and several. "ViewRequest"
    // with a capital V counts as none, because names are case-sensitive.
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
        // Decodes the envelope rather than the bare variant, so that the paths start with
        // "intent".
        const DecodingError error = decodeFailure<Envelope>(c.json);
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(codingPathText(error.codingPath()), c.path);
        // Rows with an empty description check only the kind and the path.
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
    // An empty token is present and gets written, while an absent one leaves the key out. On
    // reading, null counts as absent.
    const Envelope emptyToken{Discover{}, QString("")};
    EXPECT_EQ(encodeJson(emptyToken, JsonStyle::wire), R"({"accessToken":"","intent":{"discoverOpenLibraries":{}}})");
    EXPECT_EQ(decodeJson<Envelope>(R"({"accessToken":"","intent":{"discoverOpenLibraries":{}}})"), emptyToken);
    EXPECT_EQ(decodeJson<Envelope>(R"({"accessToken":null,"intent":{"discoverOpenLibraries":{}},"x":1})"), withoutToken);
    // Slashes are accepted escaped on the way in.
    EXPECT_EQ(decodeJson<Item>(R"({"name":"a\/b"})").name, "a/b");
}

} // namespace

namespace {

// Covers the numeric conversions: a 64-bit integer that must be present, plus a 32-bit integer and
// a double that default to zero.
struct Numbers {
    qint64 big = 0;
    int small = 0;
    double real = 0;

    template <class C>
    void code(C &c)
    {
        c.required("big", big);
        c.optionalOr("small", small, 0);
        c.optionalOr("real", real, 0.0);
    }
};

TEST(JsonCoding, IntegersRefuseFractions)
{
    struct Case {
        const char *json;
        // Set for rows that must decode. The others set failure and the exact message instead.
        std::optional<qint64> big;
        std::optional<DecodingError::Kind> failure;
        QString description;
    };
    // The limits are tested from both sides: 9223372036854775807 fits, and one more is refused.
    // Numbers beyond the parser's integer types arrive as doubles, which is why some messages show
    // 9.223372036854776e+18 instead of the digits given. For the 32-bit member, 2147483648 is one
    // past the maximum.
    const Case cases[] = {
        {R"({"big":9223372036854775807})", 9223372036854775807LL, std::nullopt, {}},
        {R"({"big":-9223372036854775808})", std::numeric_limits<qint64>::min(), std::nullopt, {}},
        // Foundation reads a whole number written with a fraction part.
        {R"({"big":2.0})", 2, std::nullopt, {}},
        {R"({"big":1e2})", 100, std::nullopt, {}},
        {R"({"big":1.5})", std::nullopt, DecodingError::Kind::dataCorrupted,
         "Parsed JSON number <1.5> does not fit in Int."},
        {R"({"big":9223372036854775808})", std::nullopt, DecodingError::Kind::dataCorrupted,
         "Parsed JSON number <9223372036854775808> does not fit in Int."},
        {R"({"big":-9223372036854775809})", std::nullopt, DecodingError::Kind::dataCorrupted,
         "Parsed JSON number <-9.223372036854776e+18> does not fit in Int."},
        {R"({"big":9223372036854775808.0})", std::nullopt, DecodingError::Kind::dataCorrupted,
         "Parsed JSON number <9.223372036854776e+18> does not fit in Int."},
        {R"({"big":-9223372036854775808.0})", std::nullopt, DecodingError::Kind::dataCorrupted,
         "Parsed JSON number <-9.223372036854776e+18> does not fit in Int."},
        {R"({"big":1,"small":2147483648})", std::nullopt, DecodingError::Kind::dataCorrupted,
         "Parsed JSON number <2147483648> does not fit in Int32."},
        {R"({"big":"1"})", std::nullopt, DecodingError::Kind::typeMismatch,
         "Expected to decode Int but found a string instead."},
        {R"({"big":true})", std::nullopt, DecodingError::Kind::typeMismatch,
         "Expected to decode Int but found bool instead."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        try {
            const qint64 big = decodeJson<Numbers>(QByteArray(c.json)).big;
            ASSERT_TRUE(c.big.has_value()) << "decoded " << big;
            EXPECT_EQ(big, *c.big);
        } catch (const DecodingError &error) {
            ASSERT_TRUE(c.failure.has_value()) << error.description().toStdString();
            EXPECT_EQ(error.kind(), *c.failure);
            EXPECT_EQ(error.debugDescription(), c.description);
        }
    }
    // A double accepts a number written without a fraction, but a bool is never taken as a number.
    EXPECT_EQ(decodeJson<Numbers>(R"({"big":1,"real":3})").real, 3.0);
    EXPECT_EQ(decodeFailure<Numbers>(R"({"big":1,"real":false})").kind(), DecodingError::Kind::typeMismatch);
}

TEST(JsonCoding, NonFiniteDoubleIsAnEncodingError)
{
    Numbers numbers;
    // JSON has no notation for NaN, so encoding must throw instead of writing text that no reader
    // could parse.
    numbers.real = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(encodeJson(numbers, JsonStyle::wire), EncodingError);
}

struct Blob {
    QByteArray data;
    std::optional<QByteArray> thumbnail;

    template <class C>
    void code(C &c)
    {
        c.required("data", data);
        c.optional("thumbnail", thumbnail);
    }
};

TEST(JsonCoding, StrictBase64)
{
    // The length is given because the data contains a zero byte, and the literal is split so that
    // the letter a is not read as part of the hex escape. The three bytes ff 00 61 form the 24
    // bits that give the four characters /wBh, with no padding.
    EXPECT_EQ(encodeJson(Blob{QByteArray("\xff\x00" "a", 3), std::nullopt}, JsonStyle::wire), R"({"data":"/wBh"})");
    EXPECT_EQ(decodeJson<Blob>(R"({"data":"/wBh"})").data, QByteArray("\xff\x00" "a", 3));
    // An empty string is present, empty data, not absent.
    const Blob empty = decodeJson<Blob>(R"({"data":"","thumbnail":""})");
    ASSERT_TRUE(empty.thumbnail.has_value());
    EXPECT_TRUE(empty.thumbnail->isEmpty());

    // Refused in turn: missing padding, a newline at the end, a newline inside, a space, the
    // URL-safe alphabet, too much padding and padding at the front. The \n here is a JSON escape,
    // so the decoder sees a real newline.
    for (const char *bad : {R"({"data":"QQ"})", R"({"data":"QQ==\n"})", R"({"data":"QU\nJD"})",
                            R"({"data":"Q Q=="})", R"({"data":"_-8="})", R"({"data":"Q==="})", R"({"data":"=QQ="})"}) {
        SCOPED_TRACE(bad);
        const DecodingError error = decodeFailure<Blob>(bad);
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.debugDescription(), "Encountered Data is not valid Base64.");
        EXPECT_EQ(codingPathText(error.codingPath()), "data");
    }
}

struct Stamped {
    QDateTime at;

    template <class C>
    void code(C &c) { c.required("at", at); }
};

TEST(JsonCoding, DateStrategies)
{
    // The half second shows how each strategy treats fractions. Without them it is cut off, not
    // rounded, so the time stays at 23:59:59 instead of moving into the next day.
    const QDateTime time = QDateTime(QDate(2025, 1, 31), QTime(23, 59, 59, 500), Qt::UTC);
    EXPECT_EQ(encodeJson(Stamped{time}, JsonStyle::wire), R"({"at":"2025-01-31T23:59:59Z"})");
    EXPECT_EQ(encodeJson(Stamped{time}, JsonStyle::wire, DateStrategy::iso8601WithFractionalSeconds),
              R"({"at":"2025-01-31T23:59:59.500Z"})");
    // This strategy counts from the start of 2001 in UTC, so ten seconds past midnight on that day
    // is 10.0. Whole values keep their ".0".
    EXPECT_EQ(encodeJson(Stamped{QDateTime(QDate(2001, 1, 1), QTime(0, 0, 10), Qt::UTC)}, JsonStyle::wire,
                         DateStrategy::secondsSinceReferenceDate),
              R"({"at":10.0})");

    EXPECT_EQ(decodeJson<Stamped>(R"({"at":"2025-01-31T23:59:59Z"})").at, time.addMSecs(-500));
    // The plain strategy refuses any fraction, and the fractional one refuses a time without it.
    // Reader and writer must therefore agree on the strategy.
    const DecodingError fraction = decodeFailure<Stamped>(R"({"at":"2025-01-31T23:59:59.5Z"})");
    EXPECT_EQ(fraction.kind(), DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(fraction.debugDescription(), "Expected date string to be ISO8601-formatted.");

    EXPECT_EQ(decodeJson<Stamped>(R"({"at":"2025-01-31T23:59:59.5Z"})", DateStrategy::iso8601WithFractionalSeconds).at,
              time);
    EXPECT_THROW(decodeJson<Stamped>(R"({"at":"2025-01-31T23:59:59Z"})", DateStrategy::iso8601WithFractionalSeconds),
                 DecodingError);
    // Times before the reference date are negative: 1.5 s before the start of 2001 is 23:59:58.500
    // on the last day of 2000.
    EXPECT_EQ(decodeJson<Stamped>(R"({"at":-1.5})", DateStrategy::secondsSinceReferenceDate).at,
              QDateTime(QDate(2000, 12, 31), QTime(23, 59, 58, 500), Qt::UTC));
}

TEST(JsonCoding, SizeAndDepthCaps)
{
    // At most 64 bytes and four levels of nesting. The next line sits exactly at the depth limit
    // and must pass.
    const DecodeLimits limits{64, 4};
    EXPECT_NO_THROW(decodeJson<json>(R"([[[["a"]]]])", limits));

    const auto failure = [&](const QByteArray &bytes) -> std::optional<DecodingError> {
        try {
            decodeJson<json>(bytes, limits);
        } catch (const DecodingError &error) {
            return error;
        }
        return std::nullopt;
    };
    // Brackets inside strings do not count towards the depth.
    EXPECT_FALSE(failure(R"(["[[[[[[", "\"[[[["])").has_value());
    // In turn: five levels of nesting, 65 bytes, a truncated object, a trailing comma and a byte
    // that is not valid UTF-8. They share one error kind and an empty path, since the document is
    // refused as a whole before any member is read.
    for (const QByteArray &bad : {QByteArray(R"([[[[["a"]]]]])"), QByteArray(65, ' '), QByteArray("{\"a\":"),
                                  QByteArray("{\"a\":1,}"), QByteArray("\"\xff\"")}) {
        const std::optional<DecodingError> error = failure(bad);
        ASSERT_TRUE(error.has_value()) << bad.toStdString();
        EXPECT_EQ(error->kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_TRUE(error->codingPath().isEmpty());
    }
    // A bracket bomb far past the default depth is refused without touching the stack.
    EXPECT_THROW(decodeJson<json>(QByteArray(1'000'000, '[')), DecodingError);
}

TEST(JsonCoding, MapsAndPassThrough)
{
    const std::map<QString, std::vector<int>> map{{"b", {1}}, {"a", {}}};
    // The string keys become the object's member names, in sorted order, and an empty list stays
    // as a key with [].
    EXPECT_EQ(encodeJson(map, JsonStyle::wire), R"({"a":[],"b":[1]})");
    EXPECT_EQ((decodeJson<QMap<QString, std::vector<int>>>(R"({"a":[],"b":[1]})").value("b")), std::vector<int>{1});
    const DecodingError error = decodeFailure<QMap<QString, int>>(R"({"a":1,"b":null})");
    EXPECT_EQ(error.kind(), DecodingError::Kind::valueNotFound);
    // A map key takes part in the path just as a record's member name does.
    EXPECT_EQ(codingPathText(error.codingPath()), "b");
    // Decoding to the JSON type itself passes the tree through unchanged, nulls included.
    EXPECT_EQ(decodeJson<json>(R"({"x":[null,1.5]})"), json::parse(R"({"x":[null,1.5]})"));
}

} // namespace

namespace {

enum class Status { healthy, interrupted, failed };

} // namespace

// This specialisation has no typeName and still compiles, so the name is optional.
template <>
struct quorvel::coding::StringEnum<Status> {
    static constexpr std::pair<Status, const char *> cases[] = {
        {Status::healthy, "healthy"}, {Status::interrupted, "interrupted"}, {Status::failed, "failed"}};
};

namespace {

// A record that reads a legacy key and writes a key only when it is not the default.
struct Message {
    QString text;
    Status status = Status::healthy;

    template <class C>
    void code(C &c)
    {
        c.required("text", text);
        // The coder type settles this at compile time, so each instantiation contains only its own
        // branch and the writer never touches the old key.
        if constexpr (C::decoding) {
            // Read into an optional so that an absent or null key can be told apart from an
            // explicit "healthy".
            std::optional<Status> read;
            c.optional("interruptionStatus", read);
            // The old key is looked at only when the new one gives nothing. An ill-typed
            // "isInterrupted":"yes" is therefore harmless beside "interruptionStatus":"failed",
            // but on its own it makes decoding fail.
            if (!read) {
                std::optional<bool> interrupted;
                c.optional("isInterrupted", interrupted);
                read = interrupted.value_or(false) ? Status::interrupted : Status::healthy;
            }
            status = *read;
        } else if (status != Status::healthy) {
            c.required("interruptionStatus", status);
        }
    }
};

TEST(JsonCoding, RecordsCanReadAndWriteDifferently)
{
    struct Case {
        const char *json;
        // Empty means decoding must throw; such a row has no written form either.
        std::optional<Status> status;
        // The record encoded again. A message read through the old key comes back with the new
        // one, and a healthy status leaves no key at all.
        const char *written;
    };
    const Case cases[] = {
        {R"({"text":"a"})", Status::healthy, R"({"text":"a"})"},
        {R"({"text":"a","interruptionStatus":null,"isInterrupted":true})", Status::interrupted,
         R"({"interruptionStatus":"interrupted","text":"a"})"},
        {R"({"text":"a","interruptionStatus":"failed","isInterrupted":"yes"})", Status::failed,
         R"({"interruptionStatus":"failed","text":"a"})"},
        {R"({"text":"a","isInterrupted":"yes"})", std::nullopt, nullptr},
        {R"({"text":"a","interruptionStatus":"Failed"})", std::nullopt, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        if (!c.status) {
            EXPECT_THROW(decodeJson<Message>(c.json), DecodingError);
            continue;
        }
        const Message message = decodeJson<Message>(c.json);
        EXPECT_EQ(message.status, *c.status);
        EXPECT_EQ(encodeJson(message, JsonStyle::wire), c.written);
    }
    EXPECT_EQ(toRaw(Status::interrupted), "interrupted");
    // Raw strings must match exactly, including case. An unknown one gives an empty optional here,
    // where decoding the same text from JSON would throw.
    EXPECT_EQ(fromRaw<Status>(u"failed"), Status::failed);
    EXPECT_FALSE(fromRaw<Status>(u"FAILED").has_value());
}

} // namespace
