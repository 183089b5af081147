/*
 * Builds each refusal in a named factory that pairs one case with its text; the constructor is
 * private, so outside code cannot mix a case with another's wording. Numbers and identifiers
 * survive only inside the text, and callers branch on errorCase().
 */
#include "Quorvel/editor/services/chat-store/ChatThreadOperationError.h"

namespace quorvel {

ChatThreadOperationError::ChatThreadOperationError(Case errorCase, const QString &description)
    : UserFacingError(description), m_case(errorCase)
{
}

ChatThreadOperationError ChatThreadOperationError::maxThreadLimitReached(int limit)
{
    // The limit is only quoted, not checked: 8 gives "You can have up to 8 chat threads per
    // project."
    return {Case::maxThreadLimitReached,
            QStringLiteral("You can have up to ") + QString::number(limit)
                + QStringLiteral(" chat threads per project. Close an existing thread to create a new one.")};
}

ChatThreadOperationError ChatThreadOperationError::threadNotFound(const QUuid &identifier)
{
    // Upper case without braces is the form threadIdText also gives, so this text can be matched
    // with log lines.
    return {Case::threadNotFound, QStringLiteral("Thread ") + identifier.toString(QUuid::WithoutBraces).toUpper()
                                      + QStringLiteral(" was not found in this project.")};
}

ChatThreadOperationError ChatThreadOperationError::noActiveProject()
{
    return {Case::noActiveProject, QStringLiteral("No active project loaded.")};
}

ChatThreadOperationError ChatThreadOperationError::chatBusy()
{
    return {Case::chatBusy, QStringLiteral("Chat is currently busy. Try again after the active request finishes.")};
}

ChatThreadOperationError ChatThreadOperationError::cannotDeleteActiveThread()
{
    return {Case::cannotDeleteActiveThread,
            QStringLiteral("Cannot delete the active thread. Switch to another thread first.")};
}

} // namespace quorvel
