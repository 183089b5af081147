/*
 * Checks the texts a draft shows for its duration and modification date, and how it is coded as
 * JSON. The tests start from one sample draft and change only the field under test. The date test
 * swaps the process-wide default locale and must put it back, while the coding test compares whole
 * drafts after a round trip.
 */
#include "shared/workspace/Draft.h"

#include "platform/foundation/JsonCoding.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <limits>

using namespace quorvel;

namespace {

// The time is a whole second in UTC, so comparing a draft with its decoded copy does not hinge on
// fractions of a second or the machine's zone.
Draft sampleDraft()
{
    Draft draft;
    draft.id = QUuid::createUuid();
    draft.createdAt = draft.modifiedAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    draft.width = 1920;
    draft.height = 1080;
    draft.fps = 30;
    return draft;
}

TEST(Draft, FormattedDuration)
{
    // Seconds are cut toward zero, then split by 60 with the sign kept in both parts: -75.9
    // becomes -75, giving -1 and -15. Minutes are not carried into hours, so 3600 gives 60:00.
    // Values that no 64-bit integer can hold, and NaN, read as zero.
    const struct {
        const char *name;
        double seconds;
        const char *text;
    } cases[] = {
        {"truncated", 59.99, "0:59"},   {"zero", 0, "0:00"},           {"one minute one", 61, "1:01"},
        {"75.9", 75.9, "1:15"},         {"no hours", 3600, "60:00"},   {"negative", -75.9, "-1:-15"},
        {"negative under a minute", -5.5, "0:-5"},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), "0:00"},
        {"beyond 64 bits", 1e300, "0:00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Draft draft = sampleDraft();
        draft.duration = c.seconds;
        EXPECT_EQ(draft.formattedDuration(), QString::fromUtf8(c.text));
    }
}

// The locale's own medium date and short time, joined as the locale joins them.
TEST(Draft, FormattedModifiedDateIsTheMediumDateAndTheShortTime)
{
    struct Case {
        const char *name;
        QLocale locale;
        const char *text;
    };
    // The English text has a narrow no-break space (U+202F) before PM, which looks like a plain
    // space but does not compare equal to one. These texts follow Qt's locale data.
    const Case cases[] = {
        {"English", QLocale(QLocale::English, QLocale::UnitedStates), "Jan 31, 2025, 2:05\u202fPM"},
        {"German", QLocale(QLocale::German, QLocale::Germany), "31.01.2025, 14:05"},
        {"Japanese", QLocale(QLocale::Japanese, QLocale::Japan), "2025/01/31 14:05"},
        {"French", QLocale(QLocale::French, QLocale::France), "31 janv. 2025, 14:05"},
    };
    // A default-constructed QLocale takes the current default, so this must come before the first
    // setDefault().
    const QLocale saved;
    Draft draft = sampleDraft();
    // Given as local time, so the expected 14:05 holds in whatever zone the test runs.
    draft.modifiedAt = QDateTime(QDate(2025, 1, 31), QTime(14, 5), Qt::LocalTime);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QLocale::setDefault(c.locale);
        EXPECT_EQ(draft.formattedModifiedDate(), QString::fromUtf8(c.text));
    }
    // The checks above are EXPECT, not ASSERT, so a mismatch still reaches this line and later
    // tests keep their locale.
    QLocale::setDefault(saved);
}

TEST(DraftCoding, OptionalKeysAndRequiredOnes)
{
    const Draft draft = sampleDraft();
    const nlohmann::json json = coding::encodeValue(draft);
    // Unset optional members are left out instead of being written as null, whereas an empty name
    // is still written, since decoding requires that key.
    EXPECT_FALSE(json.contains("yamlOrder"));
    EXPECT_FALSE(json.contains("thumbnailData"));
    EXPECT_EQ(json.at("name"), "");
    EXPECT_EQ(coding::decodeValue<Draft>(json), draft);

    for (const char *key : {"id", "name", "createdAt", "modifiedAt", "width", "height", "fps", "duration", "timeline"}) {
        SCOPED_TRACE(key);
        // Each round removes one key from a fresh copy, so a failure points to that key alone.
        nlohmann::json missing = json;
        missing.erase(key);
        EXPECT_THROW(coding::decodeValue<Draft>(missing), coding::DecodingError);
    }

    Draft full = draft;
    // The byte 0x89 is not valid UTF-8 on its own, so the thumbnail has to survive as binary data
    // and not as text.
    full.thumbnailData = QByteArrayLiteral("\x89PNG");
    full.yamlOrder = YAMLOrderMetadata::fromYAMLText(QStringLiteral("draft:\n  name: x\nassets:\n  - a: 1\n"));
    EXPECT_EQ(coding::decodeValue<Draft>(coding::encodeValue(full)), full);
}

} // namespace
