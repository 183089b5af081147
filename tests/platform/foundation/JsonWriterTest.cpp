/*
 * Checks the streaming JSON writer by comparing its text with what nlohmann::json produces for an
 * equal value. Each test drives the writer call by call and then compares the whole text, so
 * separators, escapes and number formats are covered together. Member order is the exception: a
 * plain object is checked against a literal, since nlohmann::json sorts its keys.
 */
#include "platform/foundation/JsonWriter.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// What nlohmann writes for the same value, as the coding layer's wire documents are written.
std::string serializerText(const nlohmann::json &value)
{
    // Indent -1 gives compact output, and false leaves non-ASCII text unescaped. With `replace`,
    // invalid UTF-8 becomes U+FFFD; the default handler would throw on the malformed rows below.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

TEST(JsonWriter, StringsAreWrittenAsTheSerializerWritesThem)
{
    const struct {
        const char *name;
        // A std::string, so a row can state its length and keep a zero byte that would end a C
        // string.
        std::string text;
    } cases[] = {
        {"plain", "path/with/slashes"},
        {"quotes and backslashes", R"(say "hi" \ bye)"},
        {"named control characters", "a\b\t\n\f\rz"},
        {"other control characters", std::string("\x01\x1f\x7f", 3)},
        {"a zero byte", std::string("a\0b", 3)},
        {"non-ASCII text", "Library “Holiday 2025” · 48 clips ⚠️"},
        {"a lone continuation byte", "a\x80z"},
        {"a cut-off sequence", "ab\xe2\x80"},
        {"an overlong form", "\xc0\xaf"},
        {"a surrogate", "\xed\xa0\x80"},
        {"above U+10FFFF", "\xf4\x90\x80\x80"},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        JsonWriter writer;
        writer.string(testCase.text);
        EXPECT_EQ(writer.text(), serializerText(testCase.text));
    }
}

TEST(JsonWriter, ScalarsAndNestingMatchTheSerializer)
{
    JsonWriter writer;
    writer.beginArray();
    // Written as a subtraction because 9223372036854775808 does not fit in a long long, even with
    // a minus sign before it.
    writer.integer(-9223372036854775807LL - 1);
    writer.unsignedInteger(18446744073709551615ULL);
    // Covers the sign of negative zero, the `.0` that marks a whole number as floating point, and
    // the smallest positive double.
    for (double number : {0.0, -0.0, 1.0, 0.1, 1700000000.5, 1e300, 5e-324})
        writer.number(number);
    writer.boolean(true);
    writer.null();
    writer.beginArray();
    writer.endArray();
    writer.beginObject();
    writer.endObject();
    writer.value(nlohmann::json::parse(R"({"b":[1,{"a":null}],"a":"x"})"));
    writer.endArray();
    const nlohmann::json expected = nlohmann::json::parse(
        R"([-9223372036854775808,18446744073709551615,0.0,-0.0,1.0,0.1,1700000000.5,1e300,5e-324,true,null,[],{},)"
        R"({"b":[1,{"a":null}],"a":"x"}])");
    EXPECT_EQ(writer.text(), serializerText(expected));
}

TEST(JsonWriter, MembersKeepTheirOrderOrComeOutSortedWithTheLastOfEqualKeys)
{
    JsonWriter ordered;
    ordered.beginObject();
    ordered.key("zeta");
    ordered.integer(1);
    ordered.key("alpha");
    ordered.integer(2);
    ordered.endObject();
    EXPECT_EQ(ordered.text(), R"({"zeta":1,"alpha":2})");

    // As a document would hold them: sorted by the bytes of the keys, nested objects sorted in
    // turn, and of keys given twice the value written last.
    JsonWriter sorted;
    // By bytes, `Zulu` comes first, then `alpha`, `quote"key`, `zeta` and last `ünïcode`, whose
    // first byte is 0xC3.
    sorted.beginSortedObject();
    sorted.key("zeta");
    sorted.beginSortedObject();
    sorted.key("b");
    sorted.boolean(true);
    sorted.key("a");
    sorted.beginArray();
    sorted.beginSortedObject();
    sorted.key("y");
    sorted.null();
    sorted.key("x");
    sorted.null();
    sorted.endObject();
    sorted.endArray();
    sorted.endObject();
    sorted.key("Zulu");
    sorted.string("capital first");
    sorted.key("quote\"key");
    sorted.integer(1);
    sorted.key("alpha");
    sorted.integer(2);
    sorted.key("ünïcode");
    sorted.integer(3);
    // The second `alpha` replaces the first, so the output holds it once, with 4.
    sorted.key("alpha");
    sorted.integer(4);
    sorted.endObject();

    nlohmann::json document;
    document["zeta"]["b"] = true;
    document["zeta"]["a"] = nlohmann::json::array({nlohmann::json{{"y", nullptr}, {"x", nullptr}}});
    document["Zulu"] = "capital first";
    document["quote\"key"] = 1;
    document["alpha"] = 2;
    document["ünïcode"] = 3;
    document["alpha"] = 4;
    EXPECT_EQ(sorted.text(), serializerText(document));
}

} // namespace
