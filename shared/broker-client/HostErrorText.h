#pragma once

#include <QString>

#include <exception>

namespace quorvel {

// The one-line text of an error that a broker call threw, for the panel's action note.
QString hostErrorText(const std::exception_ptr &error);

} // namespace quorvel
