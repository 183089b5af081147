#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// Inline Markdown of one block's text (emphasis, strong emphasis, code spans, links), parsed by
// md4c with raw HTML off. The result is runs of text with their styles; it is turned into rich
// text only here, with every character of the source escaped, so outside text can never add
// markup of its own. Images are shown as their text; links are kept only for http and https
// unless the caller's own text may link anywhere.
namespace quorvel::MarkdownInline {

struct Run {
    QString text;
    bool emphasis = false;
    bool strong = false;
    bool code = false;
    std::optional<QUrl> link; // http or https only, unless Options::everyLink
    bool operator==(const Run &) const = default;
};

struct Options {
    // The text is one line of inline Markdown whatever it begins with: "+ a", "1) a" or "~~~ a"
    // are not read as a list or a fence, and the blanks it begins with are kept.
    bool inlineOnly = false;
    // Every link with a valid address keeps it, whatever its scheme (text of the application's
    // own, never an agent's).
    bool everyLink = false;
};

// The runs of text; nothing when the text is not one inline paragraph (a line that md4c reads
// as a list, heading, code block or table, unless inlineOnly) or does not parse: the caller shows
// it as it is.
std::optional<QList<Run>> parse(const QString &text, Options options = {});

// Rich text of the runs (HTML-escaped text; <i>, <b>, <code> and <a href> of kept links).
QString richText(const QList<Run> &runs);
// parse() then richText(), or the escaped text itself when parse() gives nothing.
QString render(const QString &text, Options options = {});

// Whether a link may be opened: http or https with a host.
bool isOpenableLink(const QUrl &url);

} // namespace quorvel::MarkdownInline
