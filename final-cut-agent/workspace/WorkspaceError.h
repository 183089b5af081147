/*
 * Declares the exception that the workspace code throws for bad paths, metadata, FCPXML and
 * missing resources. Objects are made through the static factories, since the constructor is
 * private, and each factory fixes which texts go with its case. A handler can branch on
 * errorCase() and read the carried texts, or simply show description(), whose sentence what() also
 * returns.
 */
#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace quorvel {

// The errors of the Final Cut workspace service, each with its user-visible text.
class WorkspaceError : public QuorvelError {
public:
    // A new case needs a factory below and a sentence in description().
    enum class Case {
        invalidWorkspacePath,
        notFinalCutWorkspace,
        invalidMetadata,
        missingCurrentXML,
        unreadableUTF8,
        activeProjectNotFound,
        activeProjectAmbiguous,
        invalidFCPXML,
        missingBundledPromptResource,
        rejectedSharedSnapshotPath,
        missingWorkspacePath,
        missingCurrentProjectName,
        missingExplicitFCPXMLPath,
    };

    // The braces in these factories call the private constructor, which works because they are
    // members and it is not explicit.
    static WorkspaceError invalidWorkspacePath(const QString &path) { return {Case::invalidWorkspacePath, path}; }
    static WorkspaceError notFinalCutWorkspace(const QString &path) { return {Case::notFinalCutWorkspace, path}; }
    // The detail lands in m_second, and description() puts it after the path and a colon.
    static WorkspaceError invalidMetadata(const QString &path, const QString &detail)
    {
        return {Case::invalidMetadata, path, detail};
    }
    static WorkspaceError missingCurrentXML(const QString &path) { return {Case::missingCurrentXML, path}; }
    static WorkspaceError unreadableUTF8(const QString &path) { return {Case::unreadableUTF8, path}; }
    // A missing or empty event is allowed; the sentence then names the project alone.
    static WorkspaceError activeProjectNotFound(const QString &project, const std::optional<QString> &event)
    {
        return {Case::activeProjectNotFound, project, event};
    }
    static WorkspaceError activeProjectAmbiguous(const QString &project, const std::optional<QString> &event)
    {
        return {Case::activeProjectAmbiguous, project, event};
    }
    static WorkspaceError invalidFCPXML(const QString &detail) { return {Case::invalidFCPXML, detail}; }
    // Expects the name without ".md", as it stands in PromptResourceSeed::resourceName.
    static WorkspaceError missingBundledPromptResource(const QString &name)
    {
        return {Case::missingBundledPromptResource, name};
    }
    static WorkspaceError rejectedSharedSnapshotPath(const QString &path) { return {Case::rejectedSharedSnapshotPath, path}; }
    // This case and the two after it carry no text, so text() is empty and secondText() is
    // nullopt.
    static WorkspaceError missingWorkspacePath() { return {Case::missingWorkspacePath}; }
    static WorkspaceError missingCurrentProjectName() { return {Case::missingCurrentProjectName}; }
    static WorkspaceError missingExplicitFCPXMLPath() { return {Case::missingExplicitFCPXMLPath}; }

    Case errorCase() const { return m_case; }
    // The first carried text (a path, a name or a detail), empty for cases without one.
    const QString &text() const { return m_text; }
    // The second carried text: the detail of invalidMetadata, the event of the project cases.
    const std::optional<QString> &secondText() const { return m_second; }

    QString description() const;
    // The pointer refers to m_what and is valid only while this object lives and is not assigned
    // to.
    const char *what() const noexcept override { return m_what.c_str(); }

    // m_what is left out because it is derived from the three members compared.
    bool operator==(const WorkspaceError &other) const
    {
        return m_case == other.m_case && m_text == other.m_text && m_second == other.m_second;
    }

private:
    WorkspaceError(Case errorCase, QString text = {}, std::optional<QString> second = std::nullopt);

    Case m_case;
    QString m_text;
    std::optional<QString> m_second;
    // Filled once at construction, so what() has no text to build and can keep its noexcept
    // promise.
    std::string m_what;
};

} // namespace quorvel
