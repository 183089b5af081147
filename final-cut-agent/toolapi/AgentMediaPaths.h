#pragma once

#include "shared/local-api/LocalAPIMediaPaths.h"

#include <QString>
#include <QStringList>

#include <optional>

// The Final Cut workspace's side of the tool routes' paths: its media roots and the references
// to media items of its media manifest ("[FCP::Event::Asset::<event>/<asset>#<id>]"). Every
// failure throws LocalHTTPServerError (domain "QuorvelFCPWorkflowLocalAPIServer", code 1)
// whose description is the message for the agent.
namespace quorvel::AgentMediaPaths {

using Options = LocalAPIMediaPaths::Options;
using ReferenceWording = LocalAPIMediaPaths::ReferenceWording;
using LocalAPIMediaPaths::mediaContentType;
inline constexpr Options existingInput = LocalAPIMediaPaths::existingInput;
inline constexpr Options outputDestination = LocalAPIMediaPaths::outputDestination;

// The media files outside the workspace that the routes accept: the agent's own record of the
// bound library's media (FCPWorkspaceMediaRoots), never the workspace's manifest.
QStringList mediaRoots(const QString &workspacePath);

// The Final Cut workspace as the shared media routes see it: its media roots and its media
// references.
LocalAPIMediaPaths::Scope scope(const QString &workspacePath);

// The standardized path the string names.
QString resolveWorkspaceFile(const QString &path, const QString &workspacePath, Options options);

// The lowered short media id of a well-formed reference.
std::optional<QString> parseFCPMediaReference(const QString &reference);

// The media file of a reference (already trimmed), looked up fresh in the manifest; the file
// must lie inside the workspace or one of its media roots.
QString resolveFCPMediaReference(const QString &reference, const QString &workspacePath,
                                 ReferenceWording wording = ReferenceWording::namingReference);

} // namespace quorvel::AgentMediaPaths
