/*
 * Builds the preparation errors through named factories and words each one in description(). The
 * private constructor stores the case with its details and renders the message at once, so what()
 * has a finished text to return.
 */
#include "final-cut-agent/intents/FCPPrepChainError.h"

namespace quorvel {

// The text is rendered here because what() is noexcept and returns a pointer, so it can't build a
// string itself. description() reads the other members, which the initializer list has already
// set.
FCPPrepChainError::FCPPrepChainError(Case errorCase, QString text, std::int32_t exitCode, QString detail)
    : m_case(errorCase), m_text(std::move(text)), m_exitCode(exitCode), m_detail(std::move(detail))
{
    m_what = description().toStdString();
}

FCPPrepChainError FCPPrepChainError::missingLibraryBinding(const QString &workspacePath)
{
    return {Case::missingLibraryBinding, workspacePath};
}

// For scope "project", exit code 3 and detail "Disk full" the message reads "Final Cut
// project-scoped FCPXML export failed (exit 3). Disk full".
FCPPrepChainError FCPPrepChainError::exportFailed(const QString &scope, std::int32_t exitCode, const QString &detail)
{
    return {Case::exportFailed, scope, exitCode, detail};
}

FCPPrepChainError FCPPrepChainError::missingTurnFields()
{
    return {Case::missingTurnFields};
}

FCPPrepChainError FCPPrepChainError::signInRequired()
{
    return {Case::signInRequired};
}

QString FCPPrepChainError::description() const
{
    switch (m_case) {
    case Case::missingLibraryBinding:
        return QStringLiteral("No Final Cut library binding is known for workspace '") + m_text
            + QStringLiteral("' (neither the request nor workspace.json names a .fcpbundle). Bind a library first.");
    case Case::exportFailed:
        return QStringLiteral("Final Cut ") + m_text + QStringLiteral("-scoped FCPXML export failed (exit ")
            + QString::number(m_exitCode) + QStringLiteral("). ") + m_detail;
    case Case::missingTurnFields:
        return QStringLiteral("PrepChain.turnDispatch requires a resolved thread, prompt, and agent binding in its context.");
    case Case::signInRequired:
        return QStringLiteral("Sign in to Quorvel before analyzing Final Cut assets (the thin-client path requires an "
                              "access token on the intent envelope).");
    }
    // Reached only by a value outside the enumeration; each named case returns above.
    return {};
}

} // namespace quorvel
