#pragma once

#include <QString>

#include <exception>

namespace quorvel {

// The one error every cancelled operation of the system ends with.
class CancelledError : public std::exception {
public:
    QString description() const;
    const char *what() const noexcept override;
};

} // namespace quorvel
