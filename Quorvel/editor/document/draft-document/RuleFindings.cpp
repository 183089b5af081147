#include "Quorvel/editor/document/draft-document/RuleFindings.h"

#include <algorithm>

namespace quorvel {

RuleFindings::RuleFindings(QString rule, qsizetype maxListed)
    : m_rule(std::move(rule))
    , m_maxListed(std::max<qsizetype>(0, maxListed))
{
}

void RuleFindings::append(SemanticValidationWarning finding)
{
    if (listsMore())
        m_listed.append(std::move(finding));
    else
        countUnlisted(finding.severity);
}

void RuleFindings::countUnlisted(Severity severity)
{
    ++m_unlisted;
    m_unlistedSeverity = std::max(severity, m_unlistedSeverity.value_or(severity));
}

void RuleFindings::stopAt(QString bound, Severity severity)
{
    m_bound = std::move(bound);
    m_unlistedSeverity = std::max(severity, m_unlistedSeverity.value_or(severity));
}

QList<SemanticValidationWarning> RuleFindings::take()
{
    QList<SemanticValidationWarning> findings = std::move(m_listed);
    m_listed.clear();
    if (!m_unlistedSeverity)
        return findings;
    QString message;
    if (m_bound.isEmpty()) {
        message = QStringLiteral("… and %1 more %2 findings, not listed: the validator lists at most %3 findings per rule.")
                      .arg(m_unlisted)
                      .arg(m_rule)
                      .arg(m_maxListed);
    } else {
        message = m_unlisted > 0 ? QStringLiteral("… and at least %1 more %2 findings, not listed (the validator lists at most %3 "
                                                  "findings per rule); the check stopped early: ")
                                       .arg(m_unlisted)
                                       .arg(m_rule)
                                       .arg(m_maxListed)
                                 : QStringLiteral("The %1 check stopped early: ").arg(m_rule);
        message += m_bound + QStringLiteral(", so later problems of this kind were not looked for.");
    }
    findings.append({*m_unlistedSeverity, message, std::nullopt});
    m_unlisted = 0;
    m_unlistedSeverity.reset();
    m_bound.clear();
    return findings;
}

QList<SemanticValidationWarning> capFindings(QList<SemanticValidationWarning> findings, const QString &rule, qsizetype maxListed)
{
    if (findings.size() <= maxListed)
        return findings;
    RuleFindings capped(rule, maxListed);
    for (SemanticValidationWarning &finding : findings)
        capped.append(std::move(finding));
    return capped.take();
}

} // namespace quorvel
