/*
 * Turns the reason a turn was refused, stopped or left unsaved into an exception: each factory
 * pairs a case with the id it concerns, and the constructor renders the sentence once so that
 * what() only hands out stored text.
 */
#include "final-cut-agent/intents/FCPTurnRegistryError.h"

#include "platform/foundation/UuidText.h"

namespace quorvel {

FCPTurnRegistryError::FCPTurnRegistryError(Case errorCase, QUuid id, QString detail)
    : m_case(errorCase), m_id(id), m_detail(std::move(detail))
{
    // Runs in the body because description() reads m_case, m_id and m_detail, which must be set by
    // then. The text is kept as UTF-8, which is how the view reader decodes what().
    m_what = description().toStdString();
}

FCPTurnRegistryError FCPTurnRegistryError::turnAlreadyActiveForThread(const QUuid &threadID)
{
    return {Case::turnAlreadyActiveForThread, threadID};
}

FCPTurnRegistryError FCPTurnRegistryError::cancelled(const QUuid &jobID)
{
    return {Case::cancelled, jobID};
}

FCPTurnRegistryError FCPTurnRegistryError::cancelledDuringPrep(const QUuid &jobID)
{
    return {Case::cancelledDuringPrep, jobID};
}

FCPTurnRegistryError FCPTurnRegistryError::assistantPersistFailed(const QUuid &jobID, const QString &detail)
{
    return {Case::assistantPersistFailed, jobID, detail};
}

QString FCPTurnRegistryError::description() const
{
    const QString id = uuidText(m_id);
    switch (m_case) {
    case Case::turnAlreadyActiveForThread:
        return QStringLiteral("A Final Cut agent turn is already running on thread ") + id
            + QStringLiteral(". Wait for it to finish or cancel it first.");
    case Case::cancelled:
        return QStringLiteral("Final Cut agent turn ") + id + QStringLiteral(" was cancelled.");
    case Case::cancelledDuringPrep:
        return QStringLiteral("Final Cut agent prep run ") + id + QStringLiteral(" was cancelled.");
    case Case::assistantPersistFailed:
        return QStringLiteral("Final Cut agent turn ") + id
            + QStringLiteral(" finished but its reply could not be saved to the chat transcript: ") + m_detail;
    }
    // Reached only if m_case holds a value outside the enum. With no default label, a compiler can
    // warn when a new case lacks its text.
    return {};
}

} // namespace quorvel
