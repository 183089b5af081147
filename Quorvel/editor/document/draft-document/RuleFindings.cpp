/*
 * Collects one rule's findings under a shared budget of message characters. Once append or stopAt
 * has stopped the rule, later findings are dropped until take hands out the list and resets the
 * state.
 */
#include "Quorvel/editor/document/draft-document/RuleFindings.h"

#include <algorithm>

namespace quorvel {

RuleFindings::RuleFindings(QString rule, qsizetype maxMessageCharacters)
    : m_rule(std::move(rule))
    , m_maxMessageCharacters(std::max<qsizetype>(0, maxMessageCharacters))
{
}

void RuleFindings::append(SemanticValidationWarning finding)
{
    if (m_stopped)
        return;
    // Compares with the room left, which never goes below 0: with a bound of 100 and 90 used, 10
    // characters fit and 11 stop the rule.
    if (finding.message.size() > m_maxMessageCharacters - m_messageCharacters) {
        stopAt(QStringLiteral("its findings would hold more than %1 characters of text").arg(m_maxMessageCharacters),
               finding.severity);
        return;
    }
    m_messageCharacters += finding.message.size();
    m_listed.append(std::move(finding));
}

void RuleFindings::stopAt(QString bound, Severity severity)
{
    // The first stop wins, so the closing finding names the bound that was really met.
    if (m_stopped)
        return;
    m_stopped = true;
    m_bound = std::move(bound);
    m_stoppedSeverity = severity;
}

QList<SemanticValidationWarning> RuleFindings::take()
{
    QList<SemanticValidationWarning> findings = std::move(m_listed);
    m_listed.clear();
    if (m_stopped)
        findings.append({m_stoppedSeverity,
                         QStringLiteral("The %1 check stopped early: %2, so later problems of this kind were not looked for.")
                             .arg(m_rule, m_bound),
                         std::nullopt});
    // After this the object can collect again under the same rule and bound.
    m_stopped = false;
    m_messageCharacters = 0;
    m_bound.clear();
    return findings;
}

} // namespace quorvel
