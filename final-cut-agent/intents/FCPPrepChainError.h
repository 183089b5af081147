/*
 * Declares an error that carries its case for code to branch on and a ready message for people to
 * read. Instances come from the static factories, which fill just the details their case uses.
 */
#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <string>

namespace quorvel {

// Why a preparation of a Final Cut workspace (or the turn dispatch behind it) could not run.
class FCPPrepChainError : public QuorvelError {
public:
    enum class Case { missingLibraryBinding, exportFailed, missingTurnFields, signInRequired };

    static FCPPrepChainError missingLibraryBinding(const QString &workspacePath);
    static FCPPrepChainError exportFailed(const QString &scope, std::int32_t exitCode, const QString &detail);
    static FCPPrepChainError missingTurnFields();
    static FCPPrepChainError signInRequired();

    Case errorCase() const { return m_case; }
    QString description() const;
    // The pointer belongs to this object and is valid only while the error lives.
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    FCPPrepChainError(Case errorCase, QString text = {}, std::int32_t exitCode = 0, QString detail = {});

    Case m_case;
    // The workspace path for missingLibraryBinding, the export scope for exportFailed, otherwise
    // empty.
    QString m_text;
    std::int32_t m_exitCode;
    QString m_detail;
    std::string m_what;
};

} // namespace quorvel
