#pragma once

#include "final-cut-agent/workspace/QuorvelFinalCutProjectTargetResolver.h"
#include "platform/foundation/QuorvelError.h"

#include <QString>

#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace quorvel {

class FCPTargetFileStoreError : public QuorvelError {
public:
    enum class Case { corruptTargetFile, unknownProjectSource };

    static FCPTargetFileStoreError corruptTargetFile(const QString &path, const QString &detail)
    {
        return {Case::corruptTargetFile, path, detail};
    }
    static FCPTargetFileStoreError unknownProjectSource(const QString &path, const QString &rawSource)
    {
        return {Case::unknownProjectSource, path, rawSource};
    }

    Case errorCase() const { return m_case; }
    const QString &path() const { return m_path; }
    // The detail of corruptTargetFile, the stored source text of unknownProjectSource.
    const QString &detail() const { return m_detail; }
    QString description() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    FCPTargetFileStoreError(Case errorCase, QString path, QString detail);

    Case m_case;
    QString m_path;
    QString m_detail;
    std::string m_what;
};

// The turn-target file ".quorvel/fcp_target.json" of a workspace. Only the background agent
// reads or writes it; every change is one load, change and save under the workspace's lock.
struct FCPTargetFileStore {
    using State = QuorvelFinalCutProjectTargetResolver::State;

    static QString fileLocation(const QString &workspacePath);
    // No state when the file does not exist. An unreadable file is never repaired or coerced.
    static std::optional<State> load(const QString &workspacePath);
    static void save(const State &state, const QString &workspacePath);
    // Load (a missing file starts empty), change, save: also when the change changed nothing.
    static void update(const QString &workspacePath, const std::function<void(State &)> &mutate);

    template <class Body>
    static auto withTargetFileLock(const QString &workspacePath, Body &&body)
    {
        std::lock_guard guard(targetFileMutex(workspacePath));
        return std::forward<Body>(body)();
    }

private:
    static std::mutex &targetFileMutex(const QString &workspacePath);
};

} // namespace quorvel
