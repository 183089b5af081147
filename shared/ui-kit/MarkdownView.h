#pragma once

#include "shared/ui-kit/MarkdownBlocks.h"

#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;

namespace quorvel {

// Renders the line-oriented Markdown subset as a column of styled rows, 7 apart, in the
// companion's theme. Headings and code are plain text; the other blocks' inline Markdown goes
// through MarkdownInline, so nothing of the source becomes markup. Its texts are the
// application's own: a link of any scheme opens, on click, through the opener (the system's
// handler of the address unless replaced).
class MarkdownView : public QWidget {
    Q_OBJECT
public:
    using LinkOpener = std::function<void(const QUrl &)>;

    explicit MarkdownView(const QString &text, QWidget *parent = nullptr);

    void setText(const QString &text);
    const QString &text() const { return m_text; }
    void setLinkOpener(LinkOpener opener) { m_opener = std::move(opener); }
    // Called by a row's link: opens it when it is an absolute address.
    void activateLink(const QString &link);

private:
    void rebuild();
    QLabel *inlineLabel(const QString &text, QRgb colour, bool italic = false);
    QLabel *plainLabel(const QString &text, const QFont &font, QRgb colour);

    QString m_text;
    LinkOpener m_opener;
};

} // namespace quorvel
