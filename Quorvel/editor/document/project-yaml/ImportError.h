/*
 * Carries the reason a project YAML import failed, as a kind for code to branch on and a text for
 * people to read.
 */
#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace quorvel {

// Why a project YAML could not be imported.
class ImportError : public QuorvelError {
public:
    enum class Kind { invalidStructure, cancelled, invalidEncoding, unsupportedVersion, unavailableInCLI };

    static ImportError invalidStructure(QString message) { return ImportError(Kind::invalidStructure, std::move(message)); }
    static ImportError cancelled() { return ImportError(Kind::cancelled, {}); }
    static ImportError invalidEncoding() { return ImportError(Kind::invalidEncoding, {}); }
    static ImportError unsupportedVersion() { return ImportError(Kind::unsupportedVersion, {}); }
    static ImportError unavailableInCLI() { return ImportError(Kind::unavailableInCLI, {}); }

    Kind kind() const { return m_kind; }
    // Empty for each kind but invalidStructure, whose factory is the only one that takes a text.
    const QString &message() const { return m_message; }
    // "Invalid YAML structure: <message>", "Import was cancelled", …
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    // Private, so that errors are made through the factories above, which pair each kind with the
    // right message.
    ImportError(Kind kind, QString message);

    Kind m_kind;
    QString m_message;
    // Must stay declared after the kind and the message: members are initialised in declaration
    // order, and this one is built from description(), which reads both.
    QByteArray m_what;
};

} // namespace quorvel
