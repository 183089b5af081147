/*
 * Finds bracketed mention tokens in composer text and works out how they are coloured, which parts
 * are hidden and what a deletion should remove. The pattern for the chosen flavor yields each
 * token as two ranges, one with the brackets and one for the body, and the other functions build
 * on these. Positions are UTF-16 offsets into the text passed in, so they hold only until that
 * text changes.
 */
#include "shared/chat-widgets/MentionTokenSyntax.h"


namespace quorvel {

namespace {

// The platform's system colours as the dark appearance draws them.
const QColor kSystemBlue(10, 132, 255);
const QColor kSystemGreen(48, 209, 88);
const QColor kSystemPurple(191, 90, 242);
const QColor kSystemOrange(255, 159, 10);
const QColor kSystemTeal(64, 200, 224);
const QColor kSystemGray(152, 152, 157);

const QString kTimelineClipPrefix = QStringLiteral("FCP::TimelineClip");
const QString kSelectedSegmentPrefix = QStringLiteral("FCP::SelectedTimelineSegment");
const QString kMonikerMarker = QStringLiteral("::moniker=");

// Ranges exclude their end, so neighbours that only touch do not intersect: {3, 2} and {5, 4} give
// 5 < 5. An empty range intersects nothing, which is why a bare caret is handled apart in
// mentionTokenDeletionRange.
bool intersects(MentionTextRange a, MentionTextRange b)
{
    return std::max(a.location, b.location) < std::min(a.location + a.length, b.location + b.length);
}

MentionTextRange unionOf(MentionTextRange a, MentionTextRange b)
{
    const int start = std::min(a.location, b.location);
    const int end = std::max(a.location + a.length, b.location + b.length);
    return {start, end - start};
}

} // namespace

// Group 1 is the body without brackets. The first closing bracket ends a token, and at least one
// character must follow the prefix, so "[track:]" is plain text. The editor flavor does not
// recognise playhead or FCP tokens.
const QRegularExpression &mentionTokenPattern(MentionTokenFlavor flavor)
{
    static const QRegularExpression editor(QStringLiteral(R"(\[((?:assets|docs|scripts)/[^\]]+|track:[^\]]+)\])"));
    static const QRegularExpression panel(
        QStringLiteral(R"(\[((?:assets|docs|scripts)/[^\]]+|track:[^\]]+|playhead:[^\]]+|FCP::[^\]]+)\])"));
    return flavor == MentionTokenFlavor::editor ? editor : panel;
}

QList<MentionToken> mentionTokens(const QString &text, MentionTokenFlavor flavor)
{
    QList<MentionToken> tokens;
    const QRegularExpression &pattern = mentionTokenPattern(flavor);
    if (!pattern.isValid())
        return tokens;
    auto matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        if (match.capturedStart(1) < 0)
            continue;
        // In "see [track:Music]" the whole token is {4, 13} and its body {5, 11}.
        tokens.append(MentionToken{{int(match.capturedStart(0)), int(match.capturedLength(0))},
                       {int(match.capturedStart(1)), int(match.capturedLength(1))}});
    }
    return tokens;
}

MentionTokenColors mentionTokenColors(const QString &body)
{
    const auto colour = [&] {
        if (body.startsWith(QLatin1String("assets/")))
            return kSystemBlue;
        if (body.startsWith(QLatin1String("docs/")) || body.startsWith(QLatin1String("scripts/")))
            return kSystemGreen;
        if (body.startsWith(QLatin1String("track:")))
            return kSystemPurple;
        // The two longer FCP prefixes must be tested before the general "FCP::", which would
        // otherwise claim them.
        if (body.startsWith(QLatin1String("playhead:")) || body.startsWith(kSelectedSegmentPrefix) ||
            body.startsWith(kTimelineClipPrefix))
            return kSystemOrange;
        if (body.startsWith(QLatin1String("FCP::")))
            return kSystemTeal;
        return kSystemGray;
    }();
    QColor background = colour;
    background.setAlphaF(0.15f);
    return {colour, background};
}

// Returns positions in the full text, not in the body. Brackets are outside the hidden ranges, and
// a token of another kind gives an empty list.
QList<MentionTextRange> hiddenTokenRanges(const QString &text, const MentionToken &token)
{
    const QString body = text.mid(token.body.location, token.body.length);
    const int bodyStart = token.body.location;
    const int closing = token.body.location + token.body.length; // the closing bracket
    QList<MentionTextRange> hidden;
    const auto hide = [&hidden](int from, int to) {
        if (to > from)
            hidden.append(MentionTextRange{from, to - from});
    };
    // With a moniker only its value stays visible. For "[FCP::TimelineClip::moniker=Shot 1::x]" at
    // the start of the text, the 27-character header is hidden as {1, 27} and the tail "::x" as
    // {34, 3}, which leaves "[Shot 1]".
    for (const QString &prefix : {kTimelineClipPrefix, kSelectedSegmentPrefix}) {
        const QString header = prefix + kMonikerMarker;
        if (!body.startsWith(header))
            continue;
        hide(bodyStart, bodyStart + int(header.size()));
        // The search starts after the header, because the header itself contains "::".
        const qsizetype found = body.indexOf(QLatin1String("::"), header.size());
        const int m = found < 0 ? int(body.size()) : int(found);
        if (bodyStart + m < closing)
            hide(bodyStart + m, closing);
        return hidden;
    }
    if (body.startsWith(kSelectedSegmentPrefix))
        hide(bodyStart + int(kSelectedSegmentPrefix.size()), closing);
    // A timeline-clip token without a moniker keeps its prefix visible, as a selection does.
    else if (body.startsWith(kTimelineClipPrefix))
        hide(bodyStart + int(kSelectedSegmentPrefix.size()), closing);
    return hidden;
}

// Makes a token behave as one unit when deleting. No value means that the deletion needs no
// widening, either because it touches no token or because the selection already covers the ones it
// touches.
std::optional<MentionTextRange> mentionTokenDeletionRange(const QString &text, MentionTextRange selection,
                                                          bool forward, MentionTokenFlavor flavor)
{
    const QList<MentionToken> tokens = mentionTokens(text, flavor);
    if (tokens.isEmpty())
        return std::nullopt;
    if (selection.length == 0) {
        const int caret = selection.location;
        for (const MentionToken &token : tokens) {
            const int start = token.whole.location;
            const int end = start + token.whole.length;
            // A caret at an edge reaches only the token on the side being deleted. For a token
            // from 4 to 17, deleting backward takes it at 17 but not at 4, and deleting forward
            // takes it at 4 but not at 17.
            const bool reached = forward ? (start <= caret && caret < end) : (start < caret && caret <= end);
            if (reached)
                return token.whole;
        }
        return std::nullopt;
    }
    MentionTextRange grown = selection;
    for (const MentionToken &token : tokens) {
        // Testing against the original selection is enough: tokens do not overlap, so growing over
        // one cannot reach into another. Selection {0, 6} with token {4, 13} grows to {0, 17}.
        if (intersects(token.whole, selection))
            grown = unionOf(grown, token.whole);
    }
    if (grown == selection)
        return std::nullopt;
    return grown;
}

QList<MentionFormatSpan> mentionTokenFormats(const QString &text, const MentionStyling &styling)
{
    QList<MentionFormatSpan> spans;
    for (const MentionToken &token : mentionTokens(text, styling.flavor)) {
        const MentionTokenColors colours = mentionTokenColors(text.mid(token.body.location, token.body.length));
        QTextCharFormat coloured;
        coloured.setForeground(colours.foreground);
        coloured.setBackground(colours.background);
        spans.append(MentionFormatSpan{token.whole, coloured});
        if (styling.flavor != MentionTokenFlavor::finalCutPanel)
            continue;
        // Hidden spans lie inside the token's coloured span and are appended after it, so they
        // must be applied in list order to win.
        for (const MentionTextRange &range : hiddenTokenRanges(text, token)) {
            QTextCharFormat hidden;
            // The characters stay in the text and are only drawn tiny and transparent, so offsets
            // keep matching. The size is just above zero because QFont accepts only positive point
            // sizes.
            hidden.setFontPointSize(0.01);
            hidden.setForeground(QColor(Qt::transparent));
            hidden.setBackground(QColor(Qt::transparent));
            spans.append(MentionFormatSpan{range, hidden});
        }
    }
    // The length callback may be unset, which counts as no command. Its result is cut to the
    // text's length below so that the span cannot run past the end.
    const int commandLength = styling.leadingCommandLength ? styling.leadingCommandLength(text) : 0;
    if (commandLength > 0) {
        QTextCharFormat command;
        QFont font = styling.baseFont;
        font.setWeight(QFont::DemiBold);
        command.setFont(font);
        command.setForeground(styling.commandColor);
        spans.append(MentionFormatSpan{{0, std::min(commandLength, int(text.size()))}, command});
    }
    return spans;
}

} // namespace quorvel
