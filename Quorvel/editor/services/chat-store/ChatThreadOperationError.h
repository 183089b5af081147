#pragma once

#include "shared/runtimes/UserFacingError.h"

#include <QUuid>

namespace quorvel {

// Why a chat thread operation was refused. Every description but threadNotFound's (which names a
// thread identifier) is written for users and shown unchanged.
class ChatThreadOperationError : public UserFacingError {
public:
    enum class Case { maxThreadLimitReached, threadNotFound, noActiveProject, chatBusy, cannotDeleteActiveThread };

    static ChatThreadOperationError maxThreadLimitReached(int limit);
    static ChatThreadOperationError threadNotFound(const QUuid &identifier);
    static ChatThreadOperationError noActiveProject();
    static ChatThreadOperationError chatBusy();
    static ChatThreadOperationError cannotDeleteActiveThread();

    Case errorCase() const { return m_case; }
    bool descriptionIsUserFacing() const override { return m_case != Case::threadNotFound; }

private:
    ChatThreadOperationError(Case errorCase, const QString &description);
    Case m_case;
};

} // namespace quorvel
