#pragma once

#include <QString>

#include <stdexcept>
#include <string>

namespace quorvel {

// The base of the errors this system raises itself; the wrappers of another library's errors,
// which callers catch as that library's, stand outside it. Its what() is the message word for
// word.
class QuorvelError : public std::runtime_error {
public:
    explicit QuorvelError(const std::string &message) : std::runtime_error(message) {}
    explicit QuorvelError(const char *message) : std::runtime_error(message) {}
    explicit QuorvelError(const QString &message) : std::runtime_error(message.toStdString()) {}

protected:
    // For an error that makes its message from its own fields and answers what() itself.
    QuorvelError() : std::runtime_error(std::string()) {}
};

} // namespace quorvel
