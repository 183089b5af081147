#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// Inline Markdown of one block's text (emphasis, strong emphasis, code spans, links), parsed by
// md4c with raw HTML off. The result is runs of text with their styles; it is turned into rich
// text only here, with every character of the source escaped, so outside text can never add
// markup of its own. Images are shown as their text; links are kept only for http and https.
namespace quorvel::MarkdownInline {

struct Run {
    QString text;
    bool emphasis = false;
    bool strong = false;
    bool code = false;
    std::optional<QUrl> link; // http or https only
    bool operator==(const Run &) const = default;
};

// The runs of text; nothing when the text is not one inline paragraph (a line that md4c reads
// as a list, heading, code block or table) or does not parse: the caller shows it as it is.
std::optional<QList<Run>> parse(const QString &text);

// Rich text of the runs (HTML-escaped text; <i>, <b>, <code> and <a href> of allowed links).
QString richText(const QList<Run> &runs);
// parse() then richText(), or the escaped text itself when parse() gives nothing.
QString render(const QString &text);

// Whether a link may be opened: http or https with a host.
bool isOpenableLink(const QUrl &url);

} // namespace quorvel::MarkdownInline
