#include "Quorvel/editor/ui/chat-view/markdown/MarkdownTextView.h"

#include "Quorvel/editor/ui/chat-view/markdown/EmojiFallback.h"
#include "Quorvel/editor/ui/chat-view/markdown/InlineFlowLayout.h"
#include "platform/desktop/DesktopWorkspace.h"
#include "shared/ui-kit/MarkdownInline.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/Theme.h"

#include <QFontDatabase>
#include <QFontMetricsF>

namespace quorvel {

namespace {

// Pixel sizes of the platform text styles: body, then title2, title3, headline, subheadline,
// footnote and caption for the heading levels 1 to 6.
constexpr double textStyleSizes[] = {13, 17, 15, 13, 11, 10, 10};

QString escapedLines(const QString &text)
{
    return EmojiFallback::drawable(text).toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
}

// Inline code: the fixed-pitch face on a faint lighter fill. Its spaces keep the running text's
// width (a fixed-pitch space is near twice as wide and reads as two), on the same fill. The face is
// named, not left to the <code> tag, whose "courier" may resolve to any font of the machine.
QString inlineCode(const QString &escaped)
{
    static const QString fill = QStringLiteral("background-color:") + MarkdownTextView::inlineCodeFill().name(QColor::HexArgb);
    static const QString open = QStringLiteral("<span style=\"font-family:'%1';%2\">")
                                    .arg(QFontDatabase::systemFont(QFontDatabase::FixedFont).family(), fill);
    static const QString space = QStringLiteral("</span><span style=\"%1\"> </span>").arg(fill) + open;
    return open + QString(escaped).replace(QLatin1Char(' '), space) + QStringLiteral("</span>");
}

} // namespace

QFont MarkdownTextView::fontForHeadingLevel(int level)
{
    const int style = (level >= 1 && level <= 6) ? level : 0;
    QFont font = Theme::font(Theme::Fonts::body);
    font.setPixelSize(int(textStyleSizes[style]));
    if (style == 3)
        font.setWeight(QFont::DemiBold); // the headline style is semibold by itself
    return font;
}

QString MarkdownTextView::richText(const AttributedText &text)
{
    QString html = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    for (const AttributedText::Span &span : text.spans()) {
        QString piece = escapedLines(span.text);
        const InlineStyle &style = span.style;
        if (style.code)
            piece = inlineCode(piece);
        if (style.emphasis)
            piece = QStringLiteral("<i>") + piece + QStringLiteral("</i>");
        if (style.strong)
            piece = QStringLiteral("<b>") + piece + QStringLiteral("</b>");
        if (style.link && MarkdownInline::isOpenableLink(*style.link))
            piece = QStringLiteral("<a href=\"") + style.link->toString(QUrl::FullyEncoded).toHtmlEscaped()
                  + QStringLiteral("\">") + piece + QStringLiteral("</a>");
        if (style.headingLevel > 0)
            piece = QStringLiteral("<span style=\"font-size:%1px;%2\">")
                        .arg(int(textStyleSizes[qBound(1, style.headingLevel, 6)]))
                        .arg(style.headingLevel == 3 ? QStringLiteral("font-weight:600") : QString())
                  + piece + QStringLiteral("</span>");
        html += piece;
    }
    return html + QStringLiteral("</span>");
}

QColor MarkdownTextView::inlineCodeFill() { return QColor(255, 255, 255, 28); }

bool MarkdownTextView::openLink(const QString &link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (!MarkdownInline::isOpenableLink(url))
        return false;
    return DesktopWorkspace::openURL(url);
}

MarkdownTextView::MarkdownTextView(const AttributedText &text, bool wraps, QWidget *parent)
    : QLabel(parent)
    , m_text(text)
{
    setFont(fontForHeadingLevel(0));
    // Text in the primary label colour and links in the accent, whatever the palette.
    QPalette shown = palette();
    shown.setColor(QPalette::WindowText, SystemColors::primaryText());
    shown.setColor(QPalette::Link, SystemColors::accent());
    shown.setColor(QPalette::LinkVisited, SystemColors::accent());
    setPalette(shown);
    setTextFormat(Qt::RichText);
    setText(richText(text));
    setWordWrap(wraps);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    setContentsMargins(0, 0, 0, 0);
    setAlignment(Qt::AlignLeading | Qt::AlignTop);
    if (wraps)
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(this, &QLabel::linkActivated, this, [](const QString &link) { openLink(link); });
    setProperty(InlineFlowLayout::firstBaselineKey, firstBaseline());
}

double MarkdownTextView::firstBaseline() const
{
    double ascent = QFontMetricsF(font()).ascent();
    for (const AttributedText::Span &span : m_text.spans())
        if (span.style.headingLevel > 0)
            ascent = std::max(ascent, QFontMetricsF(fontForHeadingLevel(span.style.headingLevel)).ascent());
    return contentsMargins().top() + ascent;
}

} // namespace quorvel
