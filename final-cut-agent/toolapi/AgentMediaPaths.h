#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// How the tool routes turn a file named by a running agent into a checked local path: a path
// relative to the Final Cut workspace, an absolute path of existing media, or a reference to a
// media item of the workspace's media manifest ("[FCP::Event::Asset::<event>/<asset>#<id>]").
// Every failure throws LocalHTTPServerError (domain "QuorvelFCPWorkflowLocalAPIServer", code 1)
// whose description is the message for the agent.
namespace quorvel::AgentMediaPaths {

struct Options {
    // An existing input: may be a media reference; must exist and be a file.
    bool mustExist = false;
    // An absolute path is accepted (inputs only). It must still lie, links resolved, inside the
    // workspace or one of its media roots, so that an agent cannot read any file of the user
    // through a tool route.
    bool allowAbsolute = false;
};

inline constexpr Options existingInput{true, true};
inline constexpr Options outputDestination{false, false};

// The folders outside the workspace whose media the routes accept: the agent's own record of
// the bound library's media folders (FCPWorkspaceMediaRoots), never the workspace's manifest.
QStringList mediaRoots(const QString &workspacePath);

// The standardized path the string names.
QString resolveWorkspaceFile(const QString &path, const QString &workspacePath, Options options);

// The lowered short media id of a well-formed reference.
std::optional<QString> parseFCPMediaReference(const QString &reference);
// How the failures read: the tool routes append the reference (or the manifest's path) to each
// message; the describe and frames routes give the bare message and tell a folder from a
// missing file.
enum class ReferenceWording { namingReference, describe };

// The media file of a reference (already trimmed), looked up fresh in the manifest; the file
// must lie inside the workspace or one of its media roots.
QString resolveFCPMediaReference(const QString &reference, const QString &workspacePath,
                                 ReferenceWording wording = ReferenceWording::namingReference);

// The media type of a file from its extension; "application/octet-stream" when unknown.
QString mediaContentType(const QString &path);

} // namespace quorvel::AgentMediaPaths
