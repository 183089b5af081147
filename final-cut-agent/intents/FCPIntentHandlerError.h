#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QString>

#include <exception>
#include <string>

namespace quorvel {

// A request that an intent handler refuses rather than coerce.
class FCPIntentHandlerError : public QuorvelError {
public:
    // A sensor report whose project source is none of the four raw values.
    static FCPIntentHandlerError unknownProjectSource(const QString &source);

    const QString &source() const { return m_source; }
    QString description() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    explicit FCPIntentHandlerError(QString source);

    QString m_source;
    std::string m_what;
};

} // namespace quorvel
