#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace quorvel {

// What one command prints on standard output, and its exit status: 0 success, 1 failure, 2 a
// usage error.
struct CommandOutcome {
    int exitCode = 0;
    QByteArray output;
};

// The "draft" commands on the workspace's project:
//   draft get                              the project's YAML; the open editor keeps it as the
//                                          base of the caller's draft session
//   draft edit --yaml-file F [--override-warnings]
//                                          the rewrite, merged by the open editor as one step
//   draft validate --yaml-file F           the semantic check of export_to_video_impl
//   draft render [--yaml-file F] [--output P]
//                                          a preview movie of F (default the project's YAML)
// The workspace is QUORVEL_WORKSPACE_PATH, else QUORVEL_PROJECT_DIR, else the current folder;
// the draft session is QUORVEL_DRAFT_SESSION_ID.
class DraftCommands {
public:
    struct Context {
        QProcessEnvironment environment;
        QString supportFolder;     // where "local_api.json" is
        QString exportExecutable;  // export_to_video_impl
    };

    static CommandOutcome run(const QStringList &arguments, const Context &context);

    static inline const QString notOpenMessage = QStringLiteral("Open this project in Quorvel to apply draft edits.");
    // The project's YAML as the editor keeps it in the workspace.
    static inline const QString currentSpecName = QStringLiteral(".current_spec.yaml");
    // The most of one YAML file read: as much of a document as this machine reads from any file
    // an agent may have written, so a project of any size a user has is read whole.
    static qint64 maxYAMLBytes();
};

} // namespace quorvel
