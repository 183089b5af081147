#pragma once

#include <QString>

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
    // workspace or a folder holding media the manifest lists, so that an agent cannot read any
    // file of the user through a tool route.
    bool allowAbsolute = false;
};

inline constexpr Options existingInput{true, true};
inline constexpr Options outputDestination{false, false};

// The standardized path the string names.
QString resolveWorkspaceFile(const QString &path, const QString &workspacePath, Options options);

// The lowered short media id of a well-formed reference.
std::optional<QString> parseFCPMediaReference(const QString &reference);
// The media file of a reference (already trimmed), looked up fresh in the manifest.
QString resolveFCPMediaReference(const QString &reference, const QString &workspacePath);

// The media type of a file from its extension; "application/octet-stream" when unknown.
QString mediaContentType(const QString &path);

} // namespace quorvel::AgentMediaPaths
