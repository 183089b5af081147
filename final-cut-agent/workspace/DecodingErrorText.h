#pragma once

#include <QString>

#include <exception>

namespace quorvel {

// One line of text for a failed read of a JSON file, naming the kind of failure and where it
// happened ("Missing required key 'host.app'.", "Corrupt value at 'createdAt': ..."); any
// other error gives its own description.
QString describeDecodingError(const std::exception &error);

} // namespace quorvel
