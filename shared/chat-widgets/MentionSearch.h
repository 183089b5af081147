#pragma once

// The ranking of the composers' mention pickers. It works on the names a picker entry is found
// by, so the editor's and the panel's entry types share it.

#include <QList>
#include <QString>
#include <QStringList>

namespace quorvel {

// What the search reads of one entry.
struct MentionSearchFields {
    QString name;         // the searchable name, else the display name
    QStringList aliases;  // further names, in order
    QString boostGroup;   // absent counts as the empty text
    int priorityBoost = 0;
};

// The positions of the entries that match `query`, best first, at most `limit` of them. A blank
// query keeps the first `limit` entries in their order; a limit below 1 gives none.
QList<qsizetype> rankedMentionIndices(const QString &query, const QList<MentionSearchFields> &entries, int limit);

// The same over any entry type, given how to read its search fields.
template <class Item, class FieldsOf>
QList<Item> rankedMentions(const QString &query, const QList<Item> &items, int limit, FieldsOf fieldsOf)
{
    QList<MentionSearchFields> entries;
    entries.reserve(items.size());
    for (const Item &item : items)
        entries.append(fieldsOf(item));
    QList<Item> ranked;
    for (const qsizetype index : rankedMentionIndices(query, entries, limit))
        ranked.append(items.at(index));
    return ranked;
}

} // namespace quorvel
