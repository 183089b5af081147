#pragma once

#include "Quorvel/editor/document/draft-document/SemanticValidation.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

// The findings of one validation rule, at most a given number of them listed. Past that the rule
// only counts, so a document with a million problems costs no more memory than one with a
// hundred, and one closing finding says how many were left out and names the limit. A rule
// whose own work has a bound says so here too, and the closing finding names that bound.
class RuleFindings {
public:
    using Severity = SemanticValidationWarning::Severity;

    // `rule` names the rule in the closing finding: "spatial overlap" → "… and 3 more spatial overlap findings".
    RuleFindings(QString rule, qsizetype maxListed);

    // Whether another finding would be listed; a rule whose messages are costly asks before it builds one.
    bool listsMore() const { return m_listed.size() < m_maxListed; }
    void append(SemanticValidationWarning finding);
    // A finding past the limit, counted without its message.
    void countUnlisted(Severity severity);
    // The rule stopped at a bound of its own (`bound` says which, as "it compares at most … pairs"),
    // so later problems of this severity went unseen.
    void stopAt(QString bound, Severity severity);

    // The listed findings in order and, when some were left out or unseen, the closing finding.
    QList<SemanticValidationWarning> take();

private:
    QString m_rule;
    qsizetype m_maxListed;
    QList<SemanticValidationWarning> m_listed;
    qsizetype m_unlisted = 0;
    std::optional<Severity> m_unlistedSeverity; // the gravest one left out or unseen
    QString m_bound;
};

// `findings` of one rule cut to `maxListed`, the rest summed up in a closing finding.
QList<SemanticValidationWarning> capFindings(QList<SemanticValidationWarning> findings, const QString &rule, qsizetype maxListed);

} // namespace quorvel
