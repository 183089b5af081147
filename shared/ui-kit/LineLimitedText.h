#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextOption>

namespace quorvel {

// One line of a wrapped text: where it lies in the whole text and how wide it is laid out.
struct WrappedTextLine {
    qsizetype start = 0;
    qsizetype length = 0;
    qreal naturalWidth = 0;
    bool endsParagraph = false;
};

// The lines a wrapping label lays `text` out in at `width`: each paragraph (split at line feeds)
// broken with `wrapMode`; an empty paragraph is one empty line. Stops after `stopAfter` lines when
// that is not negative, so a caller that shows a few lines does not lay out a long text whole.
QList<WrappedTextLine> wrappedTextLines(const QString &text, const QFont &font, qreal width, qsizetype stopAfter = -1,
                                        QTextOption::WrapMode wrapMode = QTextOption::WrapAtWordBoundaryOrAnywhere);

// `text` as a label with a line limit shows it at `width`: at most `limit` lines, each trimmed;
// when more would follow, the last one runs on with the rest of its paragraph, cut at its tail to
// an ellipsis, and a last line that ends its paragraph gets the ellipsis after its text. Lines
// break by `wrapMode`.
struct LineLimitedText {
    QStringList lines;
    bool cut = false;
};
LineLimitedText lineLimitedText(const QString &text, const QFont &font, qreal width, int limit,
                                QTextOption::WrapMode wrapMode = QTextOption::WrapAtWordBoundaryOrAnywhere);

} // namespace quorvel
