/*
 * Checks how JSON objects become dynamic values and back under four ways of reading: strict,
 * loose, and flat with or without lists. One helper parses the text and sends it to the chosen
 * reader, so a table of cases can vary reader and input together. Encoding is checked by writing a
 * read object and comparing it with its source.
 */
#include "Quorvel/editor/services/backend/DynamicJSON.h"

#include "platform/foundation/JsonCoding.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using Value = DynamicJSONValue;
using Object = DynamicJSONObject;
using nlohmann::json;

enum class Reader { strict, loose, flatWithLists, flat };

// Each call starts with a fresh coding context, so no coding path carries over from one case to
// the next. The flat readers take no context.
Object readWith(Reader reader, const char *text)
{
    const json value = json::parse(text);
    coding::CodingContext context;
    switch (reader) {
    case Reader::strict: return DynamicJSON::decodeObject(value, context);
    case Reader::loose: return DynamicJSON::decodeLooseObject(value, context);
    case Reader::flatWithLists: return DynamicJSON::readFlatObject(value, true);
    case Reader::flat: return DynamicJSON::readFlatObject(value, false);
    }
    // The switch returns for each of the four enumerators; this line gives the function a value on
    // the remaining path.
    return {};
}

TEST(DynamicJSONTest, SimpleKindsReadTheSameWithEveryReaderAndWriteBack)
{
    const char *text = R"({"s": "v", "n": 1, "x": 1.5, "t": true})";
    // qint64(1) and 1.5 set the number kinds apart: a whole number must be read as an integer and
    // not as a double.
    const Object expected{{"s", "v"}, {"n", qint64(1)}, {"x", 1.5}, {"t", true}};
    for (Reader reader : {Reader::strict, Reader::loose, Reader::flatWithLists, Reader::flat}) {
        SCOPED_TRACE(int(reader));
        const Object read = readWith(reader, text);
        EXPECT_EQ(read, expected);
        const json written = DynamicJSON::encodeObject(read);
        // The kind checks are needed beside the equality below, because nlohmann compares numbers
        // by value: 1 and 1.0 are equal there.
        EXPECT_TRUE(written["n"].is_number_integer());
        EXPECT_TRUE(written["t"].is_boolean());
        EXPECT_TRUE(written["x"].is_number_float());
        EXPECT_EQ(written, json::parse(text));
    }
}

TEST(DynamicJSONTest, ReadersKeepWhatTheirRulesKeep)
{
    struct Case {
        const char *name;
        Reader reader;
        const char *json;
        Object expected;
    };
    // Dropping applies to object members, not list elements: the loose reader keeps null and []
    // inside a list, yet turns {"k": null} into an empty object. The flat reader with lists keeps
    // "sl" but not the list of numbers. The unsigned value is 2^64 - 1, beyond the qint64 range,
    // so a double holds it, rounded.
    const Case cases[] = {
        {"loose drops null and empty list", Reader::loose, R"({"a": null, "b": []})", {}},
        {"strict keeps null and empty list", Reader::strict, R"({"a": null, "b": []})",
         {{"a", Value::Null{}}, {"b", Value::List{}}}},
        {"loose list elements", Reader::loose, R"({"l": [1, null, {"k": null}, []]})",
         {{"l", Value::List{qint64(1), Value::Null{}, Object{}, Value::List{}}}}},
        {"loose keeps an empty nested object", Reader::loose, R"({"o": {}})", {{"o", Object{}}}},
        {"flat with lists", Reader::flatWithLists, R"({"o": {"k": 1}, "l": [1, 2], "sl": ["a", "b"], "z": null})",
         {{"sl", Value::List{"a", "b"}}}},
        {"flat without lists", Reader::flat, R"({"o": {"k": 1}, "l": [1, 2], "sl": ["a", "b"], "z": null})", {}},
        {"big unsigned becomes a double", Reader::strict, R"({"u": 18446744073709551615})",
         {{"u", 18446744073709551615.0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readWith(c.reader, c.json), c.expected);
    }
}

TEST(DynamicJSONTest, AnUnsupportedValueFailsStrictlyAndIsLeftOutLoosely)
{
    json object = json::object();
    // JSON text has no binary kind, so this value is set by hand instead of being parsed.
    object["bin"] = json::binary({1, 2});
    object["ok"] = 1;
    coding::CodingContext context;
    try {
        DynamicJSON::decodeObject(object, context);
        FAIL() << "expected a failure";
    } catch (const coding::DecodingError &error) {
        EXPECT_EQ(error.debugDescription(), QStringLiteral("Unsupported JSON value"));
        // The error's path names the member that failed, not just the object.
        EXPECT_EQ(coding::codingPathText(error.codingPath()), QStringLiteral("bin"));
    }
    EXPECT_EQ(DynamicJSON::decodeLooseObject(object, context), (Object{{"ok", qint64(1)}}));
}

TEST(DynamicJSONTest, KeysAndRoundTrips)
{
    const DynamicCodingKey key = DynamicCodingKey::fromInt(3);
    EXPECT_EQ(key.stringValue, QStringLiteral("3"));
    EXPECT_EQ(key.intValue, 3);
    EXPECT_FALSE(DynamicCodingKey::fromString(QStringLiteral("k")).intValue);
    // The double is 2.0 on purpose: it is dumped as "2.0" and read back as a double, where "2"
    // would return as an integer. The null member needs the strict reader, since the loose one
    // would drop it.
    const Object object{{"a", Value::List{Object{{"b", Value::Null{}}}, 2.0, "x"}}, {"c", Object{}}};
    coding::CodingContext context;
    EXPECT_EQ(DynamicJSON::decodeObject(json::parse(DynamicJSON::encodeObject(object).dump()), context), object);
}

} // namespace
} // namespace quorvel
