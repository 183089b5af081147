#pragma once

#include <QString>

#include <exception>

namespace quorvel {

// An error's one-line description for users and logs. Every error class of this system
// carries its description() as what(), so this reads any of them alike; an unknown exception
// gives a generic sentence.
QString errorText(const std::exception &error);
QString errorText(std::exception_ptr error);

} // namespace quorvel
