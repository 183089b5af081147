#pragma once

// The bracketed chat tokens that point the coding agent at workspace files, tracks and, in the
// Final Cut panel, the playhead and Final Cut objects: which texts are tokens, their colours,
// which of their parts the panel hides, and the styling of a whole text box.

#include "shared/chat-widgets/MentionTriggerState.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QRegularExpression>
#include <QString>

#include <QTextCharFormat>

#include <functional>

namespace quorvel {

// Which build's tokens a text box knows. The panel also knows "playhead:" and "FCP::" bodies.
enum class MentionTokenFlavor { editor, finalCutPanel };

// The token pattern; capture 1 is the body between the brackets. Compiled once per flavour.
const QRegularExpression &mentionTokenPattern(MentionTokenFlavor flavor);

// One token in a text, in UTF-16 units: the whole token with its brackets, and its body.
struct MentionToken {
    MentionTextRange whole;
    MentionTextRange body;
    bool operator==(const MentionToken &) const = default;
};

QList<MentionToken> mentionTokens(const QString &text, MentionTokenFlavor flavor);

struct MentionTokenColors {
    QColor foreground;
    QColor background; // the foreground at alpha 0.15
    bool operator==(const MentionTokenColors &) const = default;
};

// The colours of a token by the start of its body.
MentionTokenColors mentionTokenColors(const QString &body);

// The parts of a panel timeline-clip or selection token that are drawn invisibly, so the token
// reads as its clip name. Empty for every other token.
QList<MentionTextRange> hiddenTokenRanges(const QString &text, const MentionToken &token);

// The range a deletion removes so that no token is left in part: for an empty selection the
// token the caret deletes into, for a selection the selection grown over the tokens it touches.
// Nothing when the standard deletion already does it.
std::optional<MentionTextRange> mentionTokenDeletionRange(const QString &text, MentionTextRange selection,
                                                          bool forward, MentionTokenFlavor flavor);

// How long the registered command at the start of a text is (0 when there is none); the
// composer's owner knows the registry.
using LeadingCommandLength = std::function<int(const QString &text)>;

struct MentionStyling {
    QFont baseFont;
    QColor commandColor; // the accent the leading command is drawn in
    MentionTokenFlavor flavor = MentionTokenFlavor::editor;
    LeadingCommandLength leadingCommandLength; // empty: no command emphasis
};

// A format laid over part of a text, over its base font and colour.
struct MentionFormatSpan {
    MentionTextRange range;
    QTextCharFormat format;
    bool operator==(const MentionFormatSpan &) const = default;
};

// The formats of a text in order: tokens coloured (and partly hidden in the panel), then the
// leading registered command semibold in the accent colour; later spans win where they overlap.
QList<MentionFormatSpan> mentionTokenFormats(const QString &text, const MentionStyling &styling);

} // namespace quorvel
