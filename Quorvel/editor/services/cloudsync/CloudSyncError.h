#pragma once

#include "shared/runtimes/UserFacingError.h"

namespace quorvel {

// The error of the cloud sync engine. Each case carries its one-line message, which is the
// description unchanged; engine messages begin in lower case ("no cloud project found. ...").
// Errors of the services the engine uses (a process that cannot start, a network or file system
// failure, a JSON reader's error) are passed through as they are, never wrapped in this type.
class CloudSyncError : public UserFacingError {
public:
    enum class Case {
        validation, // input or state the user can correct
        runtime,    // a failed lakectl run, an unexpected backend response, a file that cannot be written
        dependency, // lakectl not found
        transport,  // a response that is not an HTTP response
    };

    static CloudSyncError validation(const QString &message) { return {Case::validation, message}; }
    static CloudSyncError runtime(const QString &message) { return {Case::runtime, message}; }
    static CloudSyncError dependency(const QString &message) { return {Case::dependency, message}; }
    static CloudSyncError transport(const QString &message) { return {Case::transport, message}; }

    Case errorCase() const { return m_case; }
    // Its messages carry lakectl's output and backend bodies: a screen shows its generic message.
    bool descriptionIsUserFacing() const override { return false; }

private:
    CloudSyncError(Case errorCase, const QString &message) : UserFacingError(message), m_case(errorCase) {}
    Case m_case;
};

} // namespace quorvel
