/*
 * Fixes what identifies a rendered caption overlay and what the renderer is given. Segment and
 * draft become a JSON descriptor, and the token made from them is the cache's name for the movie,
 * so anything visible has to change it and anything invisible must not. The tests start from one
 * caption, edit copies of it and compare tokens, descriptors or render input. Others cover which
 * segments need an overlay at all and how a movie's display size is read.
 */
#include "Quorvel/editor/services/captions/CaptionOverlayKey.h"
#include "Quorvel/editor/services/captions/CaptionOverlayRenderInput.h"

#include "platform/foundation/UuidText.h"
#include "tests/Quorvel/editor/services/captions/CaptionsTestSupport.h"
#include "tests/testkit/ScopedLocale.h"
#include "tests/testkit/LoggedText.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QRegularExpression>

namespace quorvel {
namespace {

const CaptionOverlayDraftSpec portrait{1080, 1920, 30, std::nullopt};

// Ids are new on each call, so two results differ in them; tests that compare tokens work on
// copies of one result. The segment's own text stays unset, so its text comes from the words.
SegmentModel keyedCaption()
{
    CaptionTranscriptModel caption;
    caption.words = {{QStringLiteral("Hello"), 0.1, 0.5, 1, 0.9}, {QStringLiteral("world/now"), 0.6, 1.2, 2, std::nullopt}};
    caption.renderGroups = {{QUuid::createUuid(), 0, 1, CaptionRenderGroupAlignment::center}};
    caption.effects = {{QStringLiteral("karaoke_highlight"), QStringLiteral("#FF0000")}};
    SegmentModel segment;
    segment.id = QUuid::createUuid();
    segment.type = AssetModelType::caption;
    segment.trackName = QStringLiteral("caption");
    segment.targetStart = 3;
    segment.duration = 2.5;
    segment.transform.transformY = -0.8;
    segment.caption = caption;
    return segment;
}

QString tokenOf(const SegmentModel &segment, const CaptionOverlayDraftSpec &draft = portrait)
{
    return CaptionOverlayKey::makeToken(segment, draft);
}

TEST(CaptionOverlayKeyTest, WhatChangesTheTokenAndWhatDoesNot)
{
    const SegmentModel base = keyedCaption();
    const QString token = tokenOf(base);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(token).hasMatch()) << token.toStdString();

    using Edit = std::function<void(SegmentModel &, CaptionOverlayDraftSpec &)>;
    // An edit may touch the segment, the draft or both, and the flag says whether the token must
    // then differ from the base token.
    struct Row {
        const char *name;
        Edit edit;
        bool changes;
    };
    // The rows marked false are edits that leave the picture as it is: ids and placement, a
    // default written out, or a colour that is not drawn. The colour text counts as written,
    // though, so "#FFFFFF" matches the unset default while "#ffffff" gives a new token. A row
    // wrongly marked false would let the cache serve an outdated movie; one wrongly marked true
    // costs a needless render.
    const Row rows[] = {
        {"another id, place and track", [](SegmentModel &s, CaptionOverlayDraftSpec &) { s.id = QUuid::createUuid(); s.targetStart = 40; s.trackName = "x"; }, false},
        {"a canvas size", [](SegmentModel &, CaptionOverlayDraftSpec &d) { d.canvasSize = QSizeF(10, 10); }, false},
        {"a speaker", [](SegmentModel &s, CaptionOverlayDraftSpec &) { s.caption->words[0].speaker = 9; }, false},
        {"new group ids", [](SegmentModel &s, CaptionOverlayDraftSpec &) { s.caption->renderGroups[0].id = QUuid::createUuid(); }, false},
        {"font size 54 written out", [](SegmentModel &s, CaptionOverlayDraftSpec &) { s.fontSize = 54; }, false},
        {"white written out", [](SegmentModel &s, CaptionOverlayDraftSpec &) { s.fontColorHex = QStringLiteral("#FFFFFF"); }, false},
        {"a background colour under alpha 0", [](SegmentModel &s, CaptionOverlayDraftSpec &) { s.backgroundColorHex = "#123456"; s.backgroundAlpha = 0; }, false},
        {"a border colour without width", [](SegmentModel &s, CaptionOverlayDraftSpec &) { s.borderColorHex = "#123456"; }, false},
        {"the frame rate", [](SegmentModel &, CaptionOverlayDraftSpec &d) { d.fps = 60; }, true},
        {"the width", [](SegmentModel &, CaptionOverlayDraftSpec &d) { d.width = 1081; }, true},
        {"the height", [](SegmentModel &, CaptionOverlayDraftSpec &d) { d.height = 1080; }, true},
        {"a word a hair later", [](SegmentModel &s, CaptionOverlayDraftSpec &) { s.caption->words[1].start += 1e-9; }, true},
        {"a group's alignment", [](SegmentModel &s, CaptionOverlayDraftSpec &) { s.caption->renderGroups[0].alignment = CaptionRenderGroupAlignment::left; }, true},
        {"an effect's colour", [](SegmentModel &s, CaptionOverlayDraftSpec &) { s.caption->effects[0].on_change_color = "#00FF00"; }, true},
        {"white in lower case", [](SegmentModel &s, CaptionOverlayDraftSpec &) { s.fontColorHex = QStringLiteral("#ffffff"); }, true},
        {"a visible background", [](SegmentModel &s, CaptionOverlayDraftSpec &) { s.backgroundAlpha = 0.5; }, true},
        {"the opacity", [](SegmentModel &s, CaptionOverlayDraftSpec &) { s.transform.alpha = 0.9; }, true},
        {"the duration", [](SegmentModel &s, CaptionOverlayDraftSpec &) { s.duration = 2.6; }, true},
    };
    // Each row edits fresh copies, so no edit carries over into the next.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SegmentModel segment = base;
        CaptionOverlayDraftSpec draft = portrait;
        row.edit(segment, draft);
        EXPECT_EQ(tokenOf(segment, draft) != token, row.changes);
    }
}

TEST(CaptionOverlayKeyTest, TheDescriptorIsCompactSortedAndLocaleFree)
{
    SegmentModel segment = keyedCaption();
    // A border with width but alpha 0 is not drawn, so its colour must be missing from the
    // descriptor.
    segment.borderWidth = 3;
    segment.borderAlpha = 0;
    segment.caption->effects.append({QStringLiteral("ghost_in"), std::nullopt});
    const QByteArray json = CaptionOverlayKey::descriptorJSON(segment, portrait);
    const QString token = tokenOf(segment);
    {
        // German writes 2.5 as "2,5". If number formatting followed the locale, the same caption
        // would get another token and the cached movie would not be found.
        testing::ScopedLocale german("de_DE.UTF-8");
        EXPECT_EQ(CaptionOverlayKey::descriptorJSON(segment, portrait), json);
        EXPECT_EQ(tokenOf(segment), token);
    }
    // Keys are in alphabetical order and whole floating-point values keep their ".0", so equal
    // input gives equal bytes.
    EXPECT_TRUE(json.startsWith(R"({"draftHeight":1920,"draftWidth":1080,"fps":30,"renderInput":{"alpha":1.0,"duration":2.5,)"))
        << json.toStdString();
    EXPECT_TRUE(json.contains(R"("text":"Hello world/now")")) << "the caption's words, \"/\" unescaped";
    // Searching for a colon or comma followed by a space works because the caption's own text
    // holds neither; words with ", " in them would fail this check.
    EXPECT_FALSE(json.contains(": ") || json.contains(", ") || json.contains('\n')) << "compact";
    EXPECT_FALSE(json.contains("speaker"));
    EXPECT_FALSE(json.contains("borderColorHex")) << "no border without alpha";
    EXPECT_TRUE(json.contains(R"({"preset":"ghost_in"})")) << "no change colour key";

    // This segment has no caption at all: its own text is used, the lists are present but empty,
    // and the negative border width is raised to 0.
    SegmentModel textOnly;
    textOnly.type = AssetModelType::caption;
    textOnly.text = QStringLiteral("Just text");
    textOnly.borderWidth = -1;
    const nlohmann::json input = CaptionOverlayKey::cacheDescriptor(textOnly, portrait)["renderInput"];
    EXPECT_EQ(input["text"], "Just text");
    EXPECT_TRUE(input["words"].empty() && input["renderGroups"].empty() && input["effects"].empty());
    EXPECT_EQ(input["style"]["borderWidth"], 0.0);
    // A descriptor can be made for it all the same, so having one does not mean that an overlay is
    // needed.
    EXPECT_FALSE(hasRenderableCaption(textOnly));
}

TEST(CaptionOverlayKeyTest, WhichSegmentsNeedAnOverlay)
{
    SegmentModel caption = keyedCaption();
    EXPECT_TRUE(hasRenderableCaption(caption));
    // The type decides first: the same caption content on a text segment needs no overlay.
    SegmentModel text = caption;
    text.type = AssetModelType::text;
    EXPECT_FALSE(hasRenderableCaption(text));
    SegmentModel wordsOnly = caption;
    wordsOnly.caption->renderGroups.clear();
    wordsOnly.caption->effects.clear();
    EXPECT_FALSE(hasRenderableCaption(wordsOnly));
    // One effect is enough, even with no words and no groups.
    SegmentModel effectOnly = wordsOnly;
    effectOnly.caption->words.clear();
    effectOnly.caption->effects = {{QStringLiteral("ghost_out"), std::nullopt}};
    EXPECT_TRUE(hasRenderableCaption(effectOnly));
}

TEST(CaptionOverlayKeyTest, VideoSizeIsTheDisplaySize)
{
    testing::ScratchDir folder;
    // The rotation goes in as display metadata of a stream copy, as a phone's camera writes it.
    const QString upright = testing::makeClip(folder.filePath(QStringLiteral("upright.mp4")), 108, 192, 1, 5);
    const QString turned = folder.filePath(QStringLiteral("turned.mp4"));
    testing::makeMedia({QStringLiteral("-i"), upright, QStringLiteral("-c"), QStringLiteral("copy"),
                        QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=90"), turned});
    EXPECT_EQ(CaptionOverlayKey::videoSize(turned), QSizeF(192, 108));
    // A sound file has no video track to measure; the answer is then 1 by 1 and a log line, not an
    // error.
    const QString sound = testing::makeToneFile(folder.filePath(QStringLiteral("sound.wav")), 0.2);
    EXPECT_EQ(CaptionOverlayKey::videoSize(sound), QSizeF(1, 1));
    EXPECT_TRUE(quorvel::testing::loggedText().contains(
        QStringLiteral("Rendered caption overlay has no video track at %1; using fallback size 1x1.").arg(sound)));
}

TEST(CaptionOverlayRenderInputTest, GroupsTextAndStyleOfTheRenderer)
{
    const SegmentModel segment = keyedCaption();
    const QList<CaptionRenderGroupModelDecodable> groups =
        CaptionOverlayRenderInput::renderGroupsForRendering(segment.caption->renderGroups, segment.caption->words).value();
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].id, uuidText(segment.caption->renderGroups[0].id));
    EXPECT_EQ(groups[0].alignment, QStringLiteral("center"));
    EXPECT_FALSE(CaptionOverlayRenderInput::renderGroupsForRendering({}, segment.caption->words).value().isEmpty())
        << "default groups from the words";
    // With no groups and no words there is nothing to build default groups from, so the result is
    // empty.
    EXPECT_FALSE(CaptionOverlayRenderInput::renderGroupsForRendering({}, {}));

    SegmentModel styled = segment;
    // An empty string that is set differs from no text: it is kept, while the reset further down
    // falls back to the words.
    styled.text = QString();
    styled.fontSize = 0.5;
    styled.fontColorHex = QStringLiteral("zzz");
    styled.borderWidth = 2;
    styled.borderColorHex = QStringLiteral("not a colour");
    styled.backgroundAlpha = 1.5;
    styled.anchoredToSegmentID = QUuid::createUuid();
    styled.caption->effects.clear();
    const CaptionSegment input = CaptionOverlayRenderInput::makeRenderSegment(styled, *styled.caption, styled.caption->words,
                                                                              groups, styled.caption->effects);
    EXPECT_EQ(input.text, QString()) << "the segment's own empty text wins";
    // Size 0.5 and alpha 1.5 pass through unclamped, unlike in the live base style, which turns
    // both into 1. The colours do get fallbacks: an unreadable font colour becomes white, an
    // unreadable border colour takes the font's, and a background with alpha but no colour becomes
    // black.
    EXPECT_EQ(input.style.fontSize, 0.5);
    EXPECT_EQ(input.style.fontColor, (RGBAColor{1, 1, 1, 1}));
    EXPECT_EQ(input.style.borderColor, input.style.fontColor);
    EXPECT_EQ(input.style.backgroundColor, (RGBAColor{0, 0, 0, 1}));
    EXPECT_EQ(input.style.backgroundAlpha, 1.5);
    EXPECT_EQ(input.transformY, -0.8);
    EXPECT_EQ(input.anchoredToSegmentID, uuidText(*styled.anchoredToSegmentID));
    ASSERT_TRUE(input.presets);
    EXPECT_TRUE(input.presets->isEmpty()) << "an empty effect list stays a list";
    EXPECT_TRUE(quorvel::testing::loggedText().contains(QStringLiteral("Failed to parse RGBAColor from hex 'zzz': ")));

    styled.text.reset();
    // An alpha below zero counts as no background, so the colour is left out, yet the number
    // itself is handed on unchanged.
    styled.backgroundAlpha = -1;
    const CaptionSegment plain = CaptionOverlayRenderInput::makeRenderSegment(styled, *styled.caption, std::nullopt, std::nullopt, {});
    EXPECT_EQ(plain.text, QStringLiteral("Hello world/now"));
    EXPECT_FALSE(plain.style.backgroundColor);
    EXPECT_EQ(plain.style.backgroundAlpha, -1);
}

} // namespace
} // namespace quorvel
