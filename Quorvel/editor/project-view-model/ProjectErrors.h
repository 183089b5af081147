#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class ProjectDiskChanges;
class ProjectFileBase;

// The view model's two published failures, each with its one-line text: the last failure of
// loading, saving or mutating the project, and the failure of the last toolbar action (an import,
// an export, a project action, a cloud operation), which the page shows in an alert.
//
// Main thread only.
class ProjectErrors {
public:
    // A save refused over another program's write goes to `diskChanges` (which outlives this
    // object) instead; `errorChanged` and `toolbarErrorChanged` run after every change.
    ProjectErrors(ProjectDiskChanges &diskChanges, std::function<void()> errorChanged,
                  std::function<void()> toolbarErrorChanged);
    ProjectErrors(const ProjectErrors &) = delete;
    ProjectErrors &operator=(const ProjectErrors &) = delete;

    std::exception_ptr error() const { return m_error; }
    std::optional<QString> errorDescription() const { return m_errorDescription; }
    void setError(std::exception_ptr error);
    // The failure of a write checked against `checkedAgainst`: as setError(), except that a
    // refusal over another program's write is dropped once the open project has another base
    // (a copy kept, another project opened, this one read again), as it then says nothing of the
    // project open; the write's own log line has said it.
    void setWriteError(std::exception_ptr error, const std::shared_ptr<ProjectFileBase> &checkedAgainst);
    std::exception_ptr toolbarError() const { return m_toolbarError; }
    std::optional<QString> toolbarErrorDescription() const { return m_toolbarErrorDescription; }
    void setToolbarError(std::exception_ptr error);

private:
    ProjectDiskChanges &m_diskChanges;
    std::function<void()> m_errorChanged;
    std::function<void()> m_toolbarErrorChanged;
    std::exception_ptr m_error;
    std::optional<QString> m_errorDescription;
    std::exception_ptr m_toolbarError;
    std::optional<QString> m_toolbarErrorDescription;
};

} // namespace quorvel
