#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// How the tool routes turn a file named by a running agent into a checked local path: a path
// relative to the host's workspace, an absolute path of existing media, or a media reference of
// the host's own (the Final Cut workspace's "[FCP::Event::Asset::<event>/<asset>#<id>]").
// Every failure throws LocalHTTPServerError (domain "QuorvelFCPWorkflowLocalAPIServer", code 1)
// whose description is the message for the agent.
namespace quorvel::LocalAPIMediaPaths {

struct Options {
    // An existing input: may be a media reference; must exist and be a file.
    bool mustExist = false;
    // An absolute path is accepted (inputs only). It must still lie, links resolved, inside the
    // workspace or be one of its media files, so that an agent cannot read any file of the user
    // through a tool route.
    bool allowAbsolute = false;
};

inline constexpr Options existingInput{true, true};
inline constexpr Options outputDestination{false, false};

// How the failures of a reference read: the tool routes append the reference (or the
// manifest's path) to each message; the describe and frames routes give the bare message and
// tell a folder from a missing file.
enum class ReferenceWording { namingReference, describe };

// The workspace a route works in and what its host adds to it.
struct Scope {
    // Standardized.
    QString workspacePath;
    // How messages name the workspace.
    QString workspaceName = QStringLiteral("workspace");
    // The media files outside the workspace that are accepted (the library's own, each opened
    // as the file it is, never a folder's other files), read when a path needs them. A folder
    // here would open everything below it.
    std::function<QStringList()> mediaRoots;
    // The host's media references: what a trimmed path starts with to be one, and the file it
    // names (the reference already trimmed). None for a host without references.
    QString referencePrefix;
    std::function<QString(const QString &reference, ReferenceWording wording)> resolveReference;

    bool isReference(const QString &trimmedPath) const
    {
        return resolveReference && !referencePrefix.isEmpty() && trimmedPath.startsWith(referencePrefix);
    }
};

// A scope of the workspace alone: no media roots, no references.
Scope workspaceOnly(const QString &workspacePath, const QString &workspaceName);

// The standardized path the string names.
QString resolveWorkspaceFile(const QString &path, const Scope &scope, Options options);

// Whether the standardized path lies, links resolved, inside the workspace or is a media file.
bool liesInWorkspaceOrMediaRoot(const QString &candidate, const Scope &scope);

// The media type of a file from its extension; "application/octet-stream" when unknown.
QString mediaContentType(const QString &path);

} // namespace quorvel::LocalAPIMediaPaths
