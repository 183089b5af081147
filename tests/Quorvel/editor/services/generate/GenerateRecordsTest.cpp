/*
 * Checks how the generate records behave when read from JSON, written back, compared, hashed and
 * converted from raw values. JSON text goes through the coding helpers into a record, and the
 * tests look at the fields, at the re-encoded JSON, or at whether a DecodingError came out. The
 * hash tests build records by hand, because two records can be equal while differing in insertion
 * order or in the sign of a zero, and a QSet lookup works only if their hashes agree too. The
 * voice tests cover the strict record and the conversion into it from the backend client's record.
 */
#include "Quorvel/editor/services/generate/GenerateRecords.h"
#include "platform/foundation/DecodingError.h"
#include "platform/foundation/JsonCoding.h"

#include <QSet>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quorvel;
using nlohmann::json;

namespace {

GenerateProvenance decodeProvenance(const char *text)
{
    return coding::decodeJson<GenerateProvenance>(QByteArray(text));
}

// Only a DecodingError counts as a failure here. An exception of another type passes through and
// fails the calling test, so a wrong error type cannot pass as the expected refusal.
bool provenanceFails(const char *text)
{
    try {
        decodeProvenance(text);
    } catch (const coding::DecodingError &) {
        return true;
    }
    return false;
}

} // namespace

TEST(GenerateProvenanceTest, TimestampForms)
{
    const QDateTime whole = QDateTime::fromString(QStringLiteral("2025-03-01T14:05:09Z"), Qt::ISODate);
    const GenerateProvenance text = decodeProvenance(R"({"tool_id":"t","mode_id":"m","timestamp":"2025-03-01T14:05:09Z"})");
    EXPECT_EQ(text.timestamp, whole);
    EXPECT_EQ(coding::encodeValue(text)["timestamp"], "2025-03-01T14:05:09Z");

    // A number is read as seconds since 1970, and its fraction is kept: 1700000000.5 becomes
    // 1700000000500 milliseconds.
    EXPECT_EQ(decodeProvenance(R"({"tool_id":"t","mode_id":"m","timestamp":1700000000})").timestamp.toSecsSinceEpoch(),
              1700000000);
    EXPECT_EQ(decodeProvenance(R"({"tool_id":"t","mode_id":"m","timestamp":1700000000.5})").timestamp.toMSecsSinceEpoch(),
              1700000000500);

    // A missing, unparsable or wrongly typed timestamp does not fail the record; the current time
    // takes its place. Text with fractional seconds, such as 05:09.250Z, falls under the same
    // rule, although the whole-second form above is parsed.
    for (const char *now : {R"({"tool_id":"t","mode_id":"m"})", R"({"tool_id":"t","mode_id":"m","timestamp":"yesterday"})",
                            R"({"tool_id":"t","mode_id":"m","timestamp":[1]})",
                            R"({"tool_id":"t","mode_id":"m","timestamp":"2025-03-01T14:05:09.250Z"})"}) {
        // The fallback time is taken somewhere inside the decode call, so it is bracketed by clock
        // readings before and after, with a second of slack on each side.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        const QDateTime decoded = decodeProvenance(now).timestamp;
        EXPECT_GE(decoded, before) << now;
        EXPECT_LE(decoded, QDateTime::currentDateTimeUtc().addSecs(1)) << now;
    }
}

TEST(GenerateProvenanceTest, OptionalFieldsAndErrors)
{
    const GenerateProvenance bare = decodeProvenance(R"({"tool_id":"t","mode_id":"m","timestamp":"2025-03-01T14:05:09Z"})");
    EXPECT_TRUE(bare.inputAssetPaths.isEmpty());
    EXPECT_TRUE(bare.parameters.empty());
    const json encoded = coding::encodeValue(bare);
    // Empty maps are still written, as empty objects, while optional fields without a value leave
    // their key out.
    EXPECT_EQ(encoded["input_asset_paths"], json::object());
    EXPECT_EQ(encoded["parameters"], json::object());
    for (const char *absent : {"seed", "prompt", "backend_model_id"})
        EXPECT_FALSE(encoded.contains(absent)) << absent;

    // The tool and mode ids are required. An optional field may be missing or null, but a value of
    // the wrong type is an error: a seed of "7" is text and is not converted to a number.
    EXPECT_TRUE(provenanceFails(R"({"mode_id":"m"})"));
    EXPECT_TRUE(provenanceFails(R"({"tool_id":"t"})"));
    EXPECT_TRUE(provenanceFails(R"({"tool_id":"t","mode_id":"m","seed":"7"})"));
    EXPECT_TRUE(provenanceFails(R"({"tool_id":"t","mode_id":"m","input_asset_paths":{"a":1}})"));
    EXPECT_FALSE(provenanceFails(R"({"tool_id":"t","mode_id":"m","seed":null,"parameters":null})"));
}

TEST(GenerateProvenanceTest, JsonValuesKeepTheirKind)
{
    const GenerateProvenance read = decodeProvenance(
        R"({"tool_id":"t","mode_id":"m","parameters":{"b":true,"i":1,"d":1.5,"s":"1","n":null,"a":[1,"x"],"o":{"p":{"q":null}}}})");
    const DynamicJSONObject &p = read.parameters;
    EXPECT_EQ(p.at("b"), DynamicJSONValue(true));
    // The kind has to survive decoding: 1 stays an integer, 1.5 a double and "1" a string.
    // Comparing with an explicitly typed value catches a silent conversion.
    EXPECT_EQ(p.at("i"), DynamicJSONValue(qint64(1)));
    EXPECT_EQ(p.at("d"), DynamicJSONValue(1.5));
    EXPECT_EQ(p.at("s"), DynamicJSONValue(QStringLiteral("1")));
    EXPECT_EQ(p.at("n"), DynamicJSONValue());
    EXPECT_EQ(p.at("a"), DynamicJSONValue(DynamicJSONValue::List{qint64(1), "x"}));
    EXPECT_EQ(p.at("o"), DynamicJSONValue(DynamicJSONObject{{"p", DynamicJSONObject{{"q", DynamicJSONValue()}}}}));
}

TEST(GenerateRecordsHashTest, HashAgreesWithEquality)
{
    const DynamicJSONValue one(qint64(1)), oneDouble(1.0), zero(0.0), negativeZero(-0.0);
    EXPECT_NE(one, oneDouble);
    // Equality demands equal hashes for equal values, not different hashes for unequal ones. This
    // and the other qHash inequality checks ask for more: the kind has to take part in the hash.
    EXPECT_NE(qHash(one), qHash(oneDouble));
    EXPECT_EQ(zero, negativeZero);
    // 0.0 and -0.0 compare equal but have different bit patterns, so a hash over the raw bits
    // would break the agreement with equality.
    EXPECT_EQ(qHash(zero), qHash(negativeZero));
    const DynamicJSONValue notANumber(std::numeric_limits<double>::quiet_NaN());
    EXPECT_NE(notANumber, notANumber);
    EXPECT_NE(qHash(DynamicJSONValue(QStringLiteral("1"))), qHash(one));
    EXPECT_NE(qHash(DynamicJSONValue(DynamicJSONValue::List{})), qHash(DynamicJSONValue(DynamicJSONObject{})));

    // The same entries added in another order give equal provenances with equal hashes.
    GenerateProvenance first{QStringLiteral("t"), QStringLiteral("m"), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)};
    // Copied before any entry is added, so both start with the same ids and timestamp and differ
    // just in what follows.
    GenerateProvenance second = first;
    first.inputAssetPaths.insert(QStringLiteral("a"), QStringLiteral("x"));
    first.inputAssetPaths.insert(QStringLiteral("b"), QStringLiteral("y"));
    first.parameters.emplace(QStringLiteral("k"), zero);
    first.parameters.emplace(QStringLiteral("j"), one);
    second.inputAssetPaths.insert(QStringLiteral("b"), QStringLiteral("y"));
    second.inputAssetPaths.insert(QStringLiteral("a"), QStringLiteral("x"));
    second.parameters.emplace(QStringLiteral("j"), one);
    // The first record holds 0.0 under this key, so the comparison below covers the signed zero
    // inside a map as well as the insertion order.
    second.parameters.emplace(QStringLiteral("k"), negativeZero);
    EXPECT_EQ(first, second);
    EXPECT_EQ(qHash(first), qHash(second));
    // Integer 1 becomes double 1.0, which is enough to make the two provenances unequal.
    second.parameters[QStringLiteral("j")] = oneDouble;
    EXPECT_NE(first, second);

    GenerateJob job{QUuid::createUuid(), GenerateToolFamily::videoGen, QStringLiteral("auto")};
    job.result = GenerateResult{QStringLiteral("gen/a.mp4"), QStringLiteral("a.mp4"), AssetModelType::video, first};
    GenerateJob same = job;
    same.result->provenance = second;
    // The provenance copied from second still holds the double 1.0 set above. Putting the integer
    // back makes it equal to first again, though its entries went in in another order.
    same.result->provenance->parameters[QStringLiteral("j")] = one;
    // A lookup needs both the hash and the equality to match, so each contains call tests the two
    // together through the nested result and provenance.
    QSet<GenerateJob> jobs{job};
    EXPECT_TRUE(jobs.contains(same));
    same.progress = -0.0;
    EXPECT_TRUE(jobs.contains(same));
    // The status is part of a job's identity in a set, so a job whose status changes is no longer
    // found under its old entry.
    same.status = GenerateJobStatus::inProgress;
    EXPECT_FALSE(jobs.contains(same));

    const GenerateStyleOption style{QStringLiteral("noir"), QStringLiteral("Noir"), QStringLiteral("film noir"),
                                    AssetModelType::image, {QStringLiteral("dark")}};
    EXPECT_TRUE(QSet<GenerateStyleOption>{style}.contains(style));
}

TEST(GenerateRecordsTest, RawValueConversions)
{
    EXPECT_EQ(progressMessageKindFromRaw(35), ProgressMessageKind::reconciling);
    EXPECT_EQ(progressMessageKindFromRaw(0), ProgressMessageKind::waiting);
    // A number between two known kinds gives no value; it is not rounded to a neighbour.
    EXPECT_EQ(progressMessageKindFromRaw(25), std::nullopt);
    EXPECT_EQ(toRaw(ProgressMessageKind::terminal), 40);
    EXPECT_EQ(fromRaw<GenerateJobStatus>(u"inProgress"), GenerateJobStatus::inProgress);
    // Matching is exact in case and spelling, and empty text is no status.
    for (const char16_t *other : {u"InProgress", u"in_progress", u"inprogress", u""})
        EXPECT_EQ(fromRaw<GenerateJobStatus>(other), std::nullopt);
    EXPECT_EQ(toRaw(GenerateJobStatus::cancelled), QStringLiteral("cancelled"));
    EXPECT_TRUE(isActive(GenerateJobStatus::queued));
    EXPECT_FALSE(isActive(GenerateJobStatus::failed));
}

TEST(GenerateVoiceOptionTest, StrictDecoding)
{
    struct Case {
        const char *json;
        bool decodes;
    };
    // The two fields accept different words: "library" is valid as an origin but not as a source,
    // and "preset" the other way round. Case matters, and id, name and source must be present in
    // the strict record.
    const Case cases[] = {
        {R"({"id":"v","name":"Ava","source":"preset"})", true},
        {R"({"id":"v","name":"Ava","source":"clone","origin":"library","created_at":"2025-03-01 14:05"})", true},
        {R"({"id":"v","name":"Ava","source":"library"})", false},
        {R"({"id":"v","name":"Ava","source":"Preset"})", false},
        {R"({"id":"v","name":"Ava","source":"clone","origin":"preset"})", false},
        {R"({"id":"v","source":"preset"})", false},
        {R"({"id":"v","name":"Ava"})", false},
    };
    for (const Case &c : cases) {
        bool decoded = true;
        try {
            coding::decodeJson<generate::VoiceOption>(QByteArray(c.json));
        } catch (const coding::DecodingError &) {
            decoded = false;
        }
        EXPECT_EQ(decoded, c.decodes) << c.json;
    }

    const auto voice = coding::decodeJson<generate::VoiceOption>(
        QByteArray(R"({"id":"v","name":"Ava","source":"clone","origin":"library","created_at":"2025-03-01 14:05"})"));
    // The creation time is kept as the text that came in, so a form without seconds or zone
    // survives unchanged.
    EXPECT_EQ(voice.createdAt, QStringLiteral("2025-03-01 14:05"));
    EXPECT_EQ(voice.origin, SavedVoiceOrigin::library);
    const json encoded = coding::encodeValue(voice);
    EXPECT_EQ(encoded["source"], "clone");
    EXPECT_FALSE(encoded.contains("description"));

    // The backend client's looser record passes through the same rules.
    quorvel::VoiceOption loose{QStringLiteral("v"), QStringLiteral("Ava"), std::nullopt, QStringLiteral("preset")};
    EXPECT_EQ(generate::strictVoiceOptions({loose}).value(0).source, VoiceOptionSource::preset);
    // The name is optional in the looser record but required in the strict one, so a missing name
    // throws out of the conversion.
    loose.name.reset();
    EXPECT_THROW(generate::strictVoiceOptions({loose}), coding::DecodingError);
}
