#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace quorvel {

// An error whose description is written for users. Services whose errors may reach the screen
// derive from it; `descriptionIsUserFacing()` tells, case by case, whether the description may be
// shown unchanged or must give way to a generic message (a case that carries an identifier, say).
class UserFacingError : public std::exception {
public:
    QString description() const { return m_description; }
    virtual bool descriptionIsUserFacing() const = 0;
    const char *what() const noexcept override { return m_utf8.constData(); }

protected:
    explicit UserFacingError(const QString &description)
        : m_description(description), m_utf8(description.toUtf8())
    {
    }

private:
    QString m_description;
    QByteArray m_utf8;
};

} // namespace quorvel
