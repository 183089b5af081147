#include "Quorvel/editor/document/project-yaml/YAMLText.h"

#include <QHash>

#include <algorithm>
#include <cstring>

namespace quorvel {

namespace {

qsizetype lineBreakCount(QByteArrayView text)
{
    qsizetype count = text.count('\n');
    // The other breaks are rare in a project's text: each is looked for before it is counted.
    for (const char c : {'\v', '\f', '\r'})
        if (text.contains(c))
            count += text.count(c);
    // U+0085 is C2 85; U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
    if (text.contains('\xC2'))
        count += text.count("\xC2\x85");
    if (text.contains('\xE2'))
        count += text.count("\xE2\x80\xA8") + text.count("\xE2\x80\xA9");
    return count;
}

} // namespace

YAMLText::YAMLText(const QString &text)
{
    if (text.isEmpty())
        return;
    m_pieces.append(text.toUtf8());
    m_lineBreaks.append(lineBreakCount(m_pieces.first()));
}

YAMLText YAMLText::fromUtf8Pieces(QList<QByteArray> pieces, const YAMLText *earlier)
{
    // A buffer `earlier` holds is alive: one at the same place and of the same size is that buffer.
    QHash<std::pair<const char *, qsizetype>, qsizetype> known;
    if (earlier)
        for (qsizetype i = 0; i < earlier->m_pieces.size(); ++i)
            known.insert({earlier->m_pieces[i].constData(), earlier->m_pieces[i].size()}, earlier->m_lineBreaks[i]);
    YAMLText text;
    pieces.removeIf([](const QByteArray &piece) { return piece.isEmpty(); });
    text.m_lineBreaks.reserve(pieces.size());
    for (const QByteArray &piece : std::as_const(pieces)) {
        const auto count = known.constFind({piece.constData(), piece.size()});
        text.m_lineBreaks.append(count != known.cend() ? *count : lineBreakCount(piece));
    }
    text.m_pieces = std::move(pieces);
    return text;
}

bool YAMLText::isEmpty() const
{
    return m_pieces.isEmpty();
}

qsizetype YAMLText::utf8Size() const
{
    qsizetype size = 0;
    for (const QByteArray &piece : m_pieces)
        size += piece.size();
    return size;
}

QByteArray YAMLText::toUtf8() const
{
    if (m_pieces.size() == 1)
        return m_pieces.first();
    QByteArray text;
    text.reserve(utf8Size());
    for (const QByteArray &piece : m_pieces)
        text += piece;
    return text;
}

QString YAMLText::toString() const
{
    if (m_pieces.size() == 1)
        return QString::fromUtf8(m_pieces.first());
    QString text;
    text.reserve(utf8Size());
    for (const QByteArray &piece : m_pieces)
        text += QString::fromUtf8(piece);
    return text;
}

// The two texts read side by side as one stream of bytes each, up to the first difference; where
// both stand at the start of the very same piece, it is stepped over unread.
bool YAMLText::operator==(const YAMLText &other) const
{
    if (utf8Size() != other.utf8Size())
        return false;
    qsizetype i = 0, j = 0, at = 0, otherAt = 0;
    while (i < m_pieces.size() && j < other.m_pieces.size()) {
        const QByteArray &a = m_pieces[i];
        const QByteArray &b = other.m_pieces[j];
        if (at == 0 && otherAt == 0 && a.constData() == b.constData() && a.size() == b.size()) {
            ++i;
            ++j;
            continue;
        }
        const qsizetype length = std::min(a.size() - at, b.size() - otherAt);
        if (std::memcmp(a.constData() + at, b.constData() + otherAt, size_t(length)) != 0)
            return false;
        at += length;
        otherAt += length;
        if (at == a.size()) {
            ++i;
            at = 0;
        }
        if (otherAt == b.size()) {
            ++j;
            otherAt = 0;
        }
    }
    return true;
}

} // namespace quorvel
