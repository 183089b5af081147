/*
 * Turns the Markdown of one paragraph into styled runs, and those into HTML. parse() hands the
 * text to md4c, whose callbacks share one Parser: entering and leaving spans changes the open
 * styles, and each piece of text is appended with the styles open at that moment. A block other
 * than the document or a paragraph rejects the whole text, and render() then shows the escaped
 * source.
 */
#include "shared/ui-kit/MarkdownInline.h"

#include <md4c.h>

#include <vector>

namespace quorvel::MarkdownInline {

namespace {

// The styles are counters, not flags, because spans can nest: leaving an inner emphasis must not
// end the outer one.
struct Parser {
    QList<Run> runs;
    int emphasis = 0;
    int strong = 0;
    int code = 0;
    int image = 0;
    // One entry for each open link, empty for a link that was not kept, so that entering and
    // leaving stay balanced.
    std::vector<std::optional<QUrl>> links;
    bool everyLink = false;
    bool rejected = false;

    void append(const QString &text)
    {
        if (text.isEmpty())
            return;
        Run run{text, emphasis > 0, strong > 0, code > 0, std::nullopt};
        // The innermost kept link wins; entries of dropped links are passed over.
        for (auto it = links.rbegin(); it != links.rend(); ++it) {
            if (*it) {
                run.link = *it;
                break;
            }
        }
        // md4c can deliver one stretch of text in several calls: "a &amp; b" comes in three pieces
        // and is joined into one run here.
        if (!runs.isEmpty()) {
            Run &last = runs.last();
            if (last.emphasis == run.emphasis && last.strong == run.strong && last.code == run.code && last.link == run.link) {
                last.text += run.text;
                return;
            }
        }
        runs.append(run);
    }
};

// md4c gives a pointer and a length, not a terminated string, so the size must be passed.
QString attributeText(const MD_ATTRIBUTE &attribute)
{
    return QString::fromUtf8(attribute.text, int(attribute.size));
}

int enterBlock(MD_BLOCKTYPE type, void *, void *userdata)
{
    auto *parser = static_cast<Parser *>(userdata);
    // Only noted here; returning 0 lets md4c go on, and parse() reads the flag afterwards.
    if (type != MD_BLOCK_DOC && type != MD_BLOCK_P)
        parser->rejected = true;
    return 0;
}

int leaveBlock(MD_BLOCKTYPE, void *, void *)
{
    return 0;
}

int enterSpan(MD_SPANTYPE type, void *detail, void *userdata)
{
    auto *parser = static_cast<Parser *>(userdata);
    switch (type) {
    case MD_SPAN_EM:
        ++parser->emphasis;
        break;
    case MD_SPAN_STRONG:
        ++parser->strong;
        break;
    case MD_SPAN_CODE:
        ++parser->code;
        break;
    case MD_SPAN_A: {
        const QUrl url(attributeText(static_cast<MD_SPAN_A_DETAIL *>(detail)->href), QUrl::StrictMode);
        // With everyLink any valid, non-empty address is kept; otherwise a "mailto:" link, for
        // example, loses its address and its text stays.
        const bool kept = parser->everyLink ? url.isValid() && !url.isEmpty() : isOpenableLink(url);
        parser->links.push_back(kept ? std::optional(url) : std::nullopt);
        break;
    }
    case MD_SPAN_IMG:
        ++parser->image; // its description comes as text; the image itself is never loaded
        break;
    default:
        break;
    }
    return 0;
}

int leaveSpan(MD_SPANTYPE type, void *, void *userdata)
{
    auto *parser = static_cast<Parser *>(userdata);
    switch (type) {
    case MD_SPAN_EM:
        --parser->emphasis;
        break;
    case MD_SPAN_STRONG:
        --parser->strong;
        break;
    case MD_SPAN_CODE:
        --parser->code;
        break;
    case MD_SPAN_A:
        parser->links.pop_back();
        break;
    case MD_SPAN_IMG:
        --parser->image;
        break;
    default:
        break;
    }
    return 0;
}

int onText(MD_TEXTTYPE type, const MD_CHAR *text, MD_SIZE size, void *userdata)
{
    auto *parser = static_cast<Parser *>(userdata);
    switch (type) {
    case MD_TEXT_NULLCHAR:
        parser->append(QString(QChar(0xFFFD)));
        break;
    case MD_TEXT_BR:
    // Hard and soft breaks both become "\n", which richText() writes as <br>.
    case MD_TEXT_SOFTBR:
        parser->append(QStringLiteral("\n"));
        break;
    default:
        // Entities and any HTML are shown as the characters they were written with.
        parser->append(QString::fromUtf8(text, int(size)));
        break;
    }
    return 0;
}

} // namespace

bool isOpenableLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // The host is required as well, so "https:page" is refused although its scheme fits.
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

// Starts the text inline: md4c reads no block marker after a character that is no blank, and
// takes a no-break space as the white space before the text, so emphasis opens as at a line's
// start. It is taken off the runs again.
const QChar inlineLead(0x00A0);

std::optional<QList<Run>> parse(const QString &text, Options options)
{
    const QByteArray utf8 = (options.inlineOnly ? QString(inlineLead) + text : text).toUtf8();
    Parser parser;
    parser.everyLink = options.everyLink;
    MD_PARSER callbacks{};
    callbacks.abi_version = 0;
    // Raw HTML is read as plain text. Without indented code blocks, a text that begins with four
    // blanks stays a paragraph instead of being rejected.
    callbacks.flags = MD_FLAG_NOHTML | MD_FLAG_NOINDENTEDCODEBLOCKS;
    callbacks.enter_block = enterBlock;
    callbacks.leave_block = leaveBlock;
    callbacks.enter_span = enterSpan;
    callbacks.leave_span = leaveSpan;
    callbacks.text = onText;
    if (md_parse(utf8.constData(), MD_SIZE(utf8.size()), &callbacks, &parser) != 0 || parser.rejected)
        return std::nullopt;
    if (options.inlineOnly) {
        // The lead has to be found at the very start before a character is removed, or the text's
        // own first character would be lost.
        if (parser.runs.isEmpty() || !parser.runs.first().text.startsWith(inlineLead))
            return std::nullopt;
        // For "**a**" the lead is a run of its own, since "a" is strong; it is empty after this
        // and is dropped. An empty text ends as an empty list, not as nothing.
        parser.runs.first().text.remove(0, 1);
        if (parser.runs.first().text.isEmpty())
            parser.runs.removeFirst();
    }
    return parser.runs;
}

QString richText(const QList<Run> &runs)
{
    QString html;
    for (const Run &run : runs) {
        // Escaping comes first; the other way round the <br> would be escaped too.
        QString piece = run.text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        // Tags are wrapped from the inside out, code innermost and the link outermost: a strong,
        // emphasised "a" gives <b><i>a</i></b>. Each run closes its own tags, so the pieces can
        // simply be joined.
        if (run.code)
            piece = QStringLiteral("<code>") + piece + QStringLiteral("</code>");
        if (run.emphasis)
            piece = QStringLiteral("<i>") + piece + QStringLiteral("</i>");
        if (run.strong)
            piece = QStringLiteral("<b>") + piece + QStringLiteral("</b>");
        // Escaping the address turns a double quote into an entity, so it cannot end the href
        // attribute.
        if (run.link)
            piece = QStringLiteral("<a href=\"") + run.link->toString(QUrl::FullyEncoded).toHtmlEscaped()
                + QStringLiteral("\">") + piece + QStringLiteral("</a>");
        html += piece;
    }
    return html;
}

QString render(const QString &text, Options options)
{
    if (const auto runs = parse(text, options))
        return richText(*runs);
    // Line breaks stay "\n" here and do not become <br>.
    return text.toHtmlEscaped();
}

} // namespace quorvel::MarkdownInline
