#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace quorvel {

// A regular expression of ICU's syntax, run by ICU itself: where an expression is given in that
// syntax, its classes mean what ICU makes them mean ("\s" is [\t\n\f\r\p{Z}], so a no-break
// space is white space; "." stops at any line end; "\b" is a Unicode word boundary), which
// QRegularExpression's PCRE reads otherwise. Compiled once; matching is safe from any thread.
class IcuRegex {
public:
    // One match: each group's text and start (in UTF-16 units, as QString counts), or none for a
    // group that took no part in it.
    struct Match {
        struct Group {
            qsizetype start = 0;
            QString text;
        };
        QList<std::optional<Group>> groups; // 0 is the whole match

        bool hasCaptured(int group) const { return group < groups.size() && groups.at(group).has_value(); }
        QString captured(int group) const { return hasCaptured(group) ? groups.at(group)->text : QString(); }
        qsizetype capturedStart(int group) const { return hasCaptured(group) ? groups.at(group)->start : -1; }
    };

    // Throws std::invalid_argument for a pattern ICU cannot compile.
    explicit IcuRegex(const QString &pattern);
    ~IcuRegex();
    IcuRegex(const IcuRegex &) = delete;
    IcuRegex &operator=(const IcuRegex &) = delete;

    // The first match in the text, searching from its start.
    std::optional<Match> firstMatch(const QString &text) const;
    // Every match in the text, in order, each search going on after the last match.
    QList<Match> allMatches(const QString &text) const;

private:
    struct Compiled;
    std::unique_ptr<Compiled> m_compiled;
};

} // namespace quorvel
