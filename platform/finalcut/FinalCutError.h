#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QString>

#include <exception>
#include <string>

namespace quorvel {

// A failure of the Final Cut stand-in: a library that cannot be read, saved or built.
class FinalCutError : public QuorvelError {
public:
    enum class Kind { libraryNotFound, libraryUnreadable, saveFailed, mediaFailed, invalidDocument };

    FinalCutError(Kind kind, QString detail);
    Kind kind() const { return m_kind; }
    // One line of English for users.
    QString description() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    Kind m_kind;
    QString m_detail;
    std::string m_what;
};

} // namespace quorvel
