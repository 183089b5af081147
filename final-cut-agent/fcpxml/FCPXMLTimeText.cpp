/*
 * Splits text at the first separator after any leading ones, dropping empty pieces, into at most
 * two views. They point into the caller's text, which must outlive them.
 */
#include "final-cut-agent/fcpxml/FCPXMLTimeText.h"

namespace quorvel::FCPXMLTimeText {

std::vector<QStringView> splitOnceOmittingEmpty(QStringView text, QChar separator)
{
    std::vector<QStringView> pieces;
    qsizetype start = 0;
    while (start < text.size() && text[start] == separator)
        ++start;
    if (start == text.size())
        return pieces;
    const qsizetype cut = text.indexOf(separator, start);
    if (cut < 0) {
        pieces.push_back(text.mid(start));
        return pieces;
    }
    pieces.push_back(text.mid(start, cut - start));
    if (cut + 1 < text.size())
        pieces.push_back(text.mid(cut + 1));
    return pieces;
}

} // namespace quorvel::FCPXMLTimeText
