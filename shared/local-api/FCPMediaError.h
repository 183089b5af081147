#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QString>

#include <exception>
#include <string>

namespace quorvel {

// The errors that media indexing and the semantic preflight raise themselves: a domain, an
// integer code and a one-line description for users. Errors of the file system and of decoding
// pass through as they are.
class FCPMediaError : public QuorvelError {
public:
    static constexpr const char *preflightDomain = "QuorvelFCPSemanticAssetPreflight";
    static constexpr const char *policyStoreDomain = "QuorvelFCPEventAssetPreprocessingPolicyStore";
    static constexpr const char *fingerprintDomain = "AssetFingerprintError";

    FCPMediaError(QString domain, int code, QString description);

    // A preflight error (domain "QuorvelFCPSemanticAssetPreflight").
    static FCPMediaError preflight(int code, const QString &description);
    // "Failed to compute MD5 for <path>."
    static FCPMediaError failedToComputeMD5(const QString &path);

    const QString &domain() const { return m_domain; }
    int code() const { return m_code; }
    QString description() const { return m_description; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_domain;
    int m_code;
    QString m_description;
    std::string m_what;
};

// The one-line text of any error this subsystem meets: description() of our own errors, what()
// of the rest.
QString mediaErrorText(const std::exception &error);

} // namespace quorvel
