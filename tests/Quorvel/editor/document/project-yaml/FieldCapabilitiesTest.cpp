/*
 * Checks the table that says which fields each segment type supports, the detection of fields a
 * segment really uses, and the audit that logs used fields outside the table. Segments start out
 * bare, so a test sets just the fields it is about.
 */
#include "Quorvel/editor/document/project-yaml/FieldCapabilities.h"

#include "platform/foundation/LogSink.h"
#include "platform/foundation/UuidText.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

SegmentModel segment(AssetModelType type)
{
    SegmentModel fields;
    fields.id = QUuid::createUuid();
    fields.type = type;
    return fields;
}

} // namespace

TEST(FieldCapabilitiesTest, TableAndNames)
{
    EXPECT_EQ(allFieldTypes().size(), 48);
    // These add up to 90 while there are 48 fields, because types share many of them. A new field
    // changes the total and the count of each type that supports it.
    const std::pair<AssetModelType, qsizetype> counts[] = {{AssetModelType::video, 20}, {AssetModelType::audio, 9},
                                                           {AssetModelType::image, 9},  {AssetModelType::text, 16},
                                                           {AssetModelType::subtitle, 5}, {AssetModelType::sticker, 8},
                                                           {AssetModelType::caption, 23}};
    for (const auto &[type, count] : counts)
        EXPECT_EQ(FieldCapabilities::supportedFields(type).size(), count) << toRaw(type).toStdString();
    EXPECT_EQ(fromRaw<FieldType>(QStringLiteral("assetKey")), FieldType::assetKey);
    EXPECT_EQ(fromRaw<FieldType>(QStringLiteral("AssetKey")), std::nullopt);
    EXPECT_EQ(fromRaw<FieldType>(QStringLiteral("asset_key")), std::nullopt);
}

TEST(FieldCapabilitiesTest, UsedFields)
{
    using F = FieldType;
    SegmentModel video = segment(AssetModelType::video);
    // A video with nothing set beyond id and type already reports these five.
    EXPECT_EQ(FieldUsage::usedFields(video), (QSet<F>{F::trackName, F::duration, F::sourceStart, F::transition, F::transform}));
    // Speed is compared without a tolerance, so a difference of 0.0000001 from normal speed counts
    // as used.
    video.speed = 1.0000001;
    EXPECT_TRUE(FieldUsage::usedFields(video).contains(F::speed));

    SegmentModel text = segment(AssetModelType::text);
    // A value that was set can still count as unused: centred text and a border of width 0 are
    // treated like the defaults.
    text.textAlignment = SegmentTextAlignment::center;
    text.borderWidth = 0;
    EXPECT_FALSE(FieldUsage::usedFields(text).contains(F::textAlignment));
    EXPECT_FALSE(FieldUsage::usedFields(text).contains(F::borderWidth));
    text.textAlignment = SegmentTextAlignment::left;
    text.borderWidth = 2;
    EXPECT_TRUE(FieldUsage::usedFields(text).contains(F::textAlignment));
    EXPECT_TRUE(FieldUsage::usedFields(text).contains(F::borderWidth));

    SegmentModel caption = segment(AssetModelType::caption);
    // An empty transcript with a null language code must not make the caption fields count as
    // used.
    caption.caption = CaptionTranscriptModel{};
    caption.caption->languageCode = QString();
    for (F field : FieldUsage::usedFields(caption))
        EXPECT_FALSE(toRaw(field).startsWith("caption")) << toRaw(field).toStdString();
}

TEST(FieldCapabilitiesTest, AuditLogsOneLineForUnsupportedFields)
{
    QStringList lines;
    LogSink::install([&](LogSink::Level level, const QString &category, const QString &message) {
        // Other levels are dropped, so the comparisons below see error lines alone.
        if (level == LogSink::Level::error)
            lines << category + ": " + message;
    });
    SegmentModel text = segment(AssetModelType::text);
    FieldUsage::auditSegment(text);
    EXPECT_TRUE(lines.isEmpty());
    text.assetKey = QUuid::createUuid();
    FieldUsage::auditSegment(text);
    EXPECT_EQ(lines, QStringList{"FieldUsage: Unsupported fields detected for text " + uuidText(text.id) + ": assetKey"});
    lines.clear();
    // This call logs the fields it is handed, sorted by name, so the order in the set does not
    // matter.
    FieldUsage::logUnsupportedFields({FieldType::text, FieldType::assetKey}, "video", text.id);
    EXPECT_EQ(lines, QStringList{"FieldUsage: Unsupported fields detected for video " + uuidText(text.id) + ": assetKey, text"});
    // The handler refers to the local list, so it has to be removed before the test returns.
    LogSink::install({});
}
