/*
 * Checks how an editor segment becomes the caption segment used for export, how a text style is
 * built from optional values, and how word ids map to whether another word follows. The first test
 * reuses one segment and changes it step by step, so later expectations depend on the assignments
 * before them. The other tests call their functions with literal arguments and share no state.
 */
#include "Quorvel/editor/document/draft-document/CaptionSegmentPreparation.h"

#include "shared/timeline-model/SegmentModel.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Fields not set here keep their defaults, and the first expectations, such as font size 54 and
// white text, rely on that.
SegmentModel captionSegment(const QString &text)
{
    SegmentModel s;
    s.id = QUuid::createUuid();
    s.type = AssetModelType::caption;
    s.text = text;
    return s;
}

} // namespace

TEST(CaptionSegmentPreparationTest, ConversionAndItsAbsentCases)
{
    SegmentModel s = captionSegment(QStringLiteral(" Hello world "));
    s.transform.transformX = 0.25;
    s.transform.alpha = -0.2;
    s.anchoredToSegmentID = QUuid::fromString(QStringLiteral("{abcdefab-0000-1111-2222-333344445555}"));
    const auto plain = makeCaptionSegment(s);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->text, " Hello world ");
    EXPECT_EQ(plain->transformX, 0.25);
    // Alpha is held to 0 through 1: -0.2 becomes 0 here, and 3 becomes 1 below.
    EXPECT_EQ(plain->alpha, 0);
    // The id comes out in upper case without braces, unlike QUuid's own toString().
    EXPECT_EQ(plain->anchoredToSegmentID, "ABCDEFAB-0000-1111-2222-333344445555");
    EXPECT_EQ(plain->style.fontSize, 54);
    EXPECT_EQ(plain->style.fontColor, (RGBAColor{1, 1, 1, 1}));
    EXPECT_EQ(plain->style.borderWidth, 0);
    EXPECT_FALSE(plain->style.borderColor);
    EXPECT_EQ(plain->style.backgroundAlpha, 0);
    EXPECT_FALSE(plain->words || plain->renderGroups || plain->presets);

    s.transform.alpha = 3;
    s.fontSize = 0.5;
    s.caption = CaptionTranscriptModel{};
    s.caption->words = {{QStringLiteral("Hello"), 0, 0.5, {}, {}}};
    const auto withCaption = makeCaptionSegment(s);
    EXPECT_EQ(withCaption->alpha, 1);
    EXPECT_EQ(withCaption->style.fontSize, 1);
    ASSERT_TRUE(withCaption->renderGroups);
    // A caption without groups gives a present but empty list, while a segment without a caption
    // gives none.
    EXPECT_TRUE(withCaption->renderGroups->isEmpty());
    s.caption->renderGroups = {{QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-00000000000a}")), 0, 3,
                                CaptionRenderGroupAlignment::right}};
    EXPECT_EQ(makeCaptionSegment(s)->renderGroups->first(),
              (CaptionRenderGroupModelDecodable{"00000000-0000-0000-0000-00000000000A", 0, 3, "right"}));

    EXPECT_FALSE(makeCaptionSegment(captionSegment(QStringLiteral(" \n\t "))));
    SegmentModel text = captionSegment(QStringLiteral("x"));
    // The text is not blank, so only the type can cause the refusal.
    text.type = AssetModelType::text;
    EXPECT_FALSE(makeCaptionSegment(text));
}

TEST(CaptionSegmentPreparationTest, TextStyleColoursAreReadOnlyWhenNeeded)
{
    // With a width of 2 and no seventh argument, the border takes the red passed third.
    const TextStyle redBorder = makeCaptionTextStyle(std::nullopt, std::nullopt, QStringLiteral("#FF0000"), std::nullopt,
                                                     std::nullopt, std::nullopt, std::nullopt, std::nullopt, 2);
    EXPECT_EQ(redBorder.borderColor, (RGBAColor{1, 0, 0, 1}));
    EXPECT_EQ(redBorder.borderAlpha, 1);
    const TextStyle background = makeCaptionTextStyle(std::nullopt, std::nullopt, std::nullopt, 7, std::nullopt, 1.5,
                                                      std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(background.backgroundColor, (RGBAColor{0, 0, 0, 1}));
    EXPECT_EQ(background.backgroundAlpha, 1);
    EXPECT_EQ(background.fontAlpha, 1);
    // Unreadable colours are harmless while the border width is 0 and no background alpha is
    // given; at width 2 the same border string throws.
    EXPECT_NO_THROW(makeCaptionTextStyle(std::nullopt, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("nope"),
                                         std::nullopt, QStringLiteral("nope"), std::nullopt, 0));
    EXPECT_THROW(makeCaptionTextStyle(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                      QStringLiteral("nope"), std::nullopt, 2),
                 RGBAColorError);
}

TEST(CaptionSegmentPreparationTest, WordFollowers)
{
    EXPECT_EQ(makeWordFollowerMap(QList<qint64>{3, 7, 9}), (QHash<qint64, bool>{{3, true}, {7, true}, {9, false}}));
    // A repeated id keeps its last position's answer: the second 4 has no follower, so the single
    // entry is false.
    EXPECT_EQ(makeWordFollowerMap(QList<qint64>{4, 4}), (QHash<qint64, bool>{{4, false}}));
    EXPECT_TRUE(makeWordFollowerMap(std::nullopt).isEmpty());
}
