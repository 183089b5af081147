#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace quorvel {

// A project's YAML text as the UTF-8 pieces it was written in (the head, then the steps of each
// track), each piece shared, never changed, by every text that holds it: the history's entries
// and snapshots of a long timeline share all but the pieces an edit wrote anew, and the whole
// text is made only for a reader that needs one (a file, the agent). Every piece is whole UTF-8.
// Cheap to copy.
class YAMLText {
public:
    YAMLText() = default;
    // One piece holding `text`.
    YAMLText(const QString &text);
    YAMLText(const char *utf8) : YAMLText(QString::fromUtf8(utf8)) {}
    // The pieces of a text; a piece that is the very buffer of one of `earlier` is not read again.
    static YAMLText fromUtf8Pieces(QList<QByteArray> pieces, const YAMLText *earlier = nullptr);

    const QList<QByteArray> &pieces() const { return m_pieces; }
    // The line breaks in the piece at `index`: '\n', '\v', '\f', '\r', U+0085, U+2028 and U+2029.
    qsizetype lineBreaksIn(qsizetype index) const { return m_lineBreaks[index]; }
    bool isEmpty() const;
    qsizetype utf8Size() const;
    QByteArray toUtf8() const;
    QString toString() const;

    // Equal texts, however they are cut into pieces; pieces in the same place that are the same
    // buffer compare without being read.
    bool operator==(const YAMLText &other) const;
    bool operator==(const QString &text) const { return toString() == text; }

private:
    QList<QByteArray> m_pieces;
    QList<qsizetype> m_lineBreaks;
};

} // namespace quorvel
