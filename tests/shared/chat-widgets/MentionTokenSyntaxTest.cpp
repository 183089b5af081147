/*
 * Covers the bracketed tokens in chat text: finding them, colouring them, hiding their technical
 * parts and deleting them as one piece. The flavour decides which bodies count as tokens, and
 * scanning, deletion and formatting each take it, so the same text can give different results per
 * flavour. Locations and lengths are character positions in the original text, brackets included.
 * Hiding changes only what is displayed; the text itself keeps the full token.
 */
#include "shared/chat-widgets/MentionTokenSyntax.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using Flavor = MentionTokenFlavor;

// Cuts each token back out of the text by its whole range, so a wrong location or length shows up
// as a wrong string.
QStringList tokenTexts(const QString &text, Flavor flavor)
{
    QStringList result;
    for (const MentionToken &token : mentionTokens(text, flavor))
        result.append(text.mid(token.whole.location, token.whole.length));
    return result;
}

TEST(MentionTokenSyntaxTest, EachFlavourKnowsItsTokens)
{
    // "[notes]" has no known prefix and is a token in neither flavour; the playhead and FCP bodies
    // count only for finalCutPanel.
    const QString text = QStringLiteral("[assets/a b.mov] [track:Music] [playhead: 00:01] [FCP::Event::Day 1] "
                                        "[notes] [docs/x]");
    EXPECT_EQ(tokenTexts(text, Flavor::editor), (QStringList{"[assets/a b.mov]", "[track:Music]", "[docs/x]"}));
    EXPECT_EQ(tokenTexts(text, Flavor::finalCutPanel),
              (QStringList{"[assets/a b.mov]", "[track:Music]", "[playhead: 00:01]", "[FCP::Event::Day 1]", "[docs/x]"}));
    // A name holding "]" ends the token there.
    EXPECT_EQ(tokenTexts(QStringLiteral("[track:A]B]"), Flavor::editor), QStringList{"[track:A]"});
}

TEST(MentionTokenSyntaxTest, ColoursFollowTheBody)
{
    struct Case {
        const char *body;
        QColor colour;
    };
    // The longer FCP prefixes matter: a timeline clip or selection is orange like the playhead,
    // while an event has its own colour. A body with no known prefix, such as "other", falls back
    // to grey.
    const Case cases[] = {
        {"assets/a", QColor(10, 132, 255)},       {"docs/a", QColor(48, 209, 88)},
        {"scripts/a", QColor(48, 209, 88)},       {"track:a", QColor(191, 90, 242)},
        {"playhead: 1", QColor(255, 159, 10)},    {"FCP::TimelineClip::x", QColor(255, 159, 10)},
        {"FCP::SelectedTimelineSegment", QColor(255, 159, 10)}, {"FCP::Event::x", QColor(64, 200, 224)},
        {"other", QColor(152, 152, 157)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        const MentionTokenColors colours = mentionTokenColors(QString::fromLatin1(c.body));
        EXPECT_EQ(colours.foreground, c.colour);
        // rgb() leaves the alpha out, so this compares the hue alone and the next check covers the
        // opacity of 0.15.
        EXPECT_EQ(colours.background.rgb(), c.colour.rgb());
        EXPECT_NEAR(colours.background.alphaF(), 0.15, 0.01);
    }
}

TEST(MentionTokenSyntaxTest, TimelineTokensShowOnlyTheirMoniker)
{
    struct Case {
        const char *name;
        QString text;
        QString visible; // the text with the hidden ranges removed
    };
    // A clip without a moniker keeps the first 28 characters of its body, the length of
    // "FCP::SelectedTimelineSegment": the 19 of "FCP::TimelineClip::" plus "abcdefghi". With a
    // moniker, what precedes its value and what follows from the next "::" is hidden, while the
    // brackets stay.
    const Case cases[] = {
        {"clip with moniker and fields", "go [FCP::TimelineClip::moniker=Interview A::id=7::t=3] now",
         "go [Interview A] now"},
        {"clip with moniker only", "[FCP::TimelineClip::moniker=B-roll]", "[B-roll]"},
        {"selection with moniker", "[FCP::SelectedTimelineSegment::moniker=Cut::x]", "[Cut]"},
        {"selection without moniker keeps its prefix", "[FCP::SelectedTimelineSegment::spine=1]",
         "[FCP::SelectedTimelineSegment]"},
        {"clip without moniker keeps as much", "[FCP::TimelineClip::abcdefghijkl]", "[FCP::TimelineClip::abcdefghi]"},
        {"other object tokens stay whole", "[FCP::Event::Day 1]", "[FCP::Event::Day 1]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString visible = c.text;
        const QList<MentionToken> tokens = mentionTokens(c.text, Flavor::finalCutPanel);
        QList<MentionTextRange> hidden;
        for (const MentionToken &token : tokens)
            hidden.append(hiddenTokenRanges(c.text, token));
        // Ranges are removed from the back, because removing an earlier one first would shift the
        // locations of those behind it.
        std::sort(hidden.begin(), hidden.end(), [](auto a, auto b) { return a.location > b.location; });
        for (const MentionTextRange &range : hidden)
            visible.remove(range.location, range.length);
        EXPECT_EQ(visible, c.visible);
    }
}

TEST(MentionTokenSyntaxTest, DeletionTakesWholeTokens)
{
    const QString text = QStringLiteral("a [track:Music] b");
    struct Case {
        const char *name;
        MentionTextRange selection;
        bool forward;
        std::optional<MentionTextRange> expected;
    };
    // The token covers 2 to 15 (start 2, length 13). A caret deletes it when the character it
    // would remove belongs to the token, so position 15 counts for backspace but not for delete. A
    // selection that cuts into the token grows to its end: {0, 6} becomes {0, 15}. No value means
    // there is nothing to widen, as when the selection already covers the token exactly.
    const Case cases[] = {
        {"backspace right after the bracket", {15, 0}, false, MentionTextRange{2, 13}},
        {"backspace inside", {8, 0}, false, MentionTextRange{2, 13}},
        {"backspace before the token", {2, 0}, false, std::nullopt},
        {"delete before the bracket", {2, 0}, true, MentionTextRange{2, 13}},
        {"delete after the token", {15, 0}, true, std::nullopt},
        {"selection over half a token", {0, 6}, false, MentionTextRange{0, 15}},
        {"selection covering the token", {2, 13}, false, std::nullopt},
        {"selection away from tokens", {15, 2}, true, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mentionTokenDeletionRange(text, c.selection, c.forward, Flavor::editor), c.expected);
    }
    // The editor has no playhead tokens: they go character by character.
    EXPECT_FALSE(mentionTokenDeletionRange(QStringLiteral("[playhead: 1]"), {13, 0}, false, Flavor::editor));
    EXPECT_EQ(mentionTokenDeletionRange(QStringLiteral("[playhead: 1]"), {13, 0}, false, Flavor::finalCutPanel),
              (MentionTextRange{0, 13}));
}

TEST(MentionTokenSyntaxTest, FormatsColourTokensAndTheLeadingCommand)
{
    MentionStyling styling;
    styling.commandColor = Qt::red;
    styling.flavor = Flavor::finalCutPanel;
    // The callback returns how many characters at the start form a command, here the 5 of "/clip",
    // or 0 for none.
    styling.leadingCommandLength = [](const QString &text) { return text.startsWith(QLatin1String("/clip")) ? 5 : 0; };
    const QString text = QStringLiteral("/clip [assets/a] [FCP::TimelineClip::moniker=A::x]");
    const QList<MentionFormatSpan> spans = mentionTokenFormats(text, styling);
    // Five spans: the asset, the clip token, its two hidden parts and the command. Token spans
    // come in text order and the command comes last, although it stands first in the text.
    ASSERT_EQ(spans.size(), 5);
    EXPECT_EQ(spans.at(0).range, (MentionTextRange{6, 10}));
    EXPECT_EQ(spans.at(0).format.foreground().color(), QColor(10, 132, 255));
    EXPECT_EQ(spans.at(1).format.foreground().color(), QColor(255, 159, 10));
    // Hidden characters stay in the text, so they are made transparent and also nearly zero in
    // size; transparency alone would leave a gap as wide as the text.
    EXPECT_EQ(spans.at(2).format.foreground().color(), QColor(Qt::transparent));
    EXPECT_LT(spans.at(2).format.fontPointSize(), 0.1);
    EXPECT_EQ(spans.last().range, (MentionTextRange{0, 5}));
    EXPECT_EQ(spans.last().format.foreground().color(), QColor(Qt::red));
    EXPECT_EQ(spans.last().format.font().weight(), QFont::DemiBold);

    styling.flavor = Flavor::editor;
    EXPECT_EQ(mentionTokenFormats(text, styling).size(), 2); // the asset and the command
}

} // namespace
} // namespace quorvel
