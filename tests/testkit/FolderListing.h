#pragma once

#include <QString>

#include <string>

namespace quorvel::testing {

// Every item below `folder` (but `except` and what it holds) with its size and modification time,
// one a line, so that a new, changed or removed file shows as a difference of two listings.
std::string folderListing(const QString &folder, const QString &except = QString());

} // namespace quorvel::testing
