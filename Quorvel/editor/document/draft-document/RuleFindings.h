#pragma once

#include "Quorvel/editor/document/draft-document/SemanticValidation.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

// The findings of one validation rule whose findings can outgrow the document: one finding for
// each pair of clips, or a message that lists every declared name. Every finding is listed; only
// when their messages together would pass a bound of characters (which no real project comes near)
// does the rule stop, and one closing finding says so and names the bound. A rule whose own work
// has a bound stops there the same way.
class RuleFindings {
public:
    using Severity = SemanticValidationWarning::Severity;

    // `rule` names the rule in the closing finding: "The spatial overlap check stopped early: …".
    RuleFindings(QString rule, qsizetype maxMessageCharacters);

    // Whether the rule goes on; a rule whose messages are costly asks before it builds one.
    bool listsMore() const { return !m_stopped; }
    // Lists the finding, or stops the rule when its message would pass the bound of characters.
    void append(SemanticValidationWarning finding);
    // The rule stopped at a bound of its own (`bound` says which, as "it compares at most … pairs"),
    // so later problems of this severity went unseen.
    void stopAt(QString bound, Severity severity);

    // The listed findings in order and, when the rule stopped early, the closing finding.
    QList<SemanticValidationWarning> take();

private:
    QString m_rule;
    qsizetype m_maxMessageCharacters;
    qsizetype m_messageCharacters = 0;
    QList<SemanticValidationWarning> m_listed;
    bool m_stopped = false;
    Severity m_stoppedSeverity = Severity::info;
    QString m_bound;
};

} // namespace quorvel
