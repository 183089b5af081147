/*
 * Routes a command line by its first word to the class that carries it out, and builds the context
 * those classes work in. The context is read once from the process and then handed to each command
 * unchanged, so a caller can supply another environment or support folder.
 */
#include "Quorvel/editor/cli/agent-commands/EditorCommands.h"

#include "Quorvel/editor/cli/agent-commands/CloudCommands.h"
#include "Quorvel/editor/cli/agent-commands/GenerateCommands.h"
#include "Quorvel/editor/cli/agent-commands/MediaCommands.h"
#include "platform/foundation/PlatformPaths.h"

#include <QCoreApplication>
#include <QDir>

namespace quorvel::EditorCommands {

DraftCommands::Context processContext()
{
    // The tool lives in "QuorvelCLI" of the resources folder, beside export_to_video_impl's folder.
    QString resources = PlatformPaths::appResourcesDirectoryOverride();
    // Without an override the resources folder is the parent of the executable's folder: a tool in
    // R/QuorvelCLI gives R/QuorvelCLI/.., which cleanPath below reduces to R/export_to_video_impl.
    if (resources.isEmpty())
        resources = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral(".."));
    return {QProcessEnvironment::systemEnvironment(), PlatformPaths::quorvelSupportDirectory(),
            QDir::cleanPath(QDir(resources).absoluteFilePath(QStringLiteral("export_to_video_impl")))};
}

CommandOutcome run(const QStringList &arguments, const DraftCommands::Context &context)
{
    if (arguments.value(0) == QLatin1String("draft"))
        return DraftCommands::run(arguments.mid(1), context);
    if (arguments.value(0) == QLatin1String("captions"))
        return MediaCommands::captions(arguments.mid(1), context);
    if (arguments.value(0) == QLatin1String("clean-voice"))
        return MediaCommands::cleanVoice(arguments.mid(1), context);
    if (arguments.value(0) == QLatin1String("cloud"))
        return CloudCommands::run(arguments.mid(1), context);
    if (arguments.value(0) == QLatin1String("generate"))
        return GenerateCommands::run(arguments.mid(1), context);
    // An empty argument list ends here as well, since value(0) is then an empty string that
    // matches no command.
    return {64, "usage: quorvel draft get|edit|validate|render ... | quorvel captions|clean-voice --input-file F ... | "
                "quorvel cloud <lakectl command> | quorvel generate --task T --model M --filepath P [--inputs JSON]\n"};
}

} // namespace quorvel::EditorCommands
