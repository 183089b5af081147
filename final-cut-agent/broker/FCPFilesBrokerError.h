#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QString>

#include <exception>
#include <string>

namespace quorvel {

// Why a request of the panel's files pane names nothing it may touch. Each case carries one
// text: the whole message, the trimmed relative path, or the root name.
class FCPFilesBrokerError : public QuorvelError {
public:
    enum class Case { invalidRequest, escapedWorkspace, notFound, unsupportedRoot };

    static FCPFilesBrokerError invalidRequest(QString message) { return {Case::invalidRequest, std::move(message)}; }
    static FCPFilesBrokerError escapedWorkspace(QString path) { return {Case::escapedWorkspace, std::move(path)}; }
    static FCPFilesBrokerError notFound(QString path) { return {Case::notFound, std::move(path)}; }
    static FCPFilesBrokerError unsupportedRoot(QString root) { return {Case::unsupportedRoot, std::move(root)}; }

    Case errorCase() const { return m_case; }
    const QString &value() const { return m_value; }
    QString description() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    FCPFilesBrokerError(Case errorCase, QString value);

    Case m_case;
    QString m_value;
    std::string m_what;
};

// The user's text of any error the broker's file and media operations meet: this error, the
// workspace's, the file system's, a decoding error, else the error's own text.
QString brokerErrorDescription(const std::exception &error);

} // namespace quorvel
