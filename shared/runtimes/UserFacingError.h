#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QString>

namespace quorvel {

// An error whose description is written for users. Services whose errors may reach the screen
// derive from it; `descriptionIsUserFacing()` tells, case by case, whether the description may be
// shown unchanged or must give way to a generic message (a case that carries an identifier, say).
// what() is the description word for word.
class UserFacingError : public QuorvelError {
public:
    QString description() const { return m_description; }
    virtual bool descriptionIsUserFacing() const = 0;

protected:
    explicit UserFacingError(const QString &description) : QuorvelError(description), m_description(description) {}

private:
    QString m_description;
};

} // namespace quorvel
