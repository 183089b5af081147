/*
 * Shared groundwork of the agent commands: it shapes their JSON output, parses their options and
 * settles which workspace paths they may touch. The helpers that parse options or check paths
 * refuse by throwing a CommandFailure that already holds the finished outcome, so a caller needs
 * one catch around the whole command. For an output file the order is workspaceRelative, then
 * newWorkspaceFile, then placeNewFile once the content is complete.
 */
#include "Quorvel/editor/cli/agent-commands/CommandSupport.h"

#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quorvel::CommandSupport {

CommandOutcome printed(int exitCode, const nlohmann::json &object)
{
    return {exitCode, QByteArray::fromStdString(object.dump(2)) + '\n'};
}

CommandOutcome failed(const QString &message, nlohmann::json fields)
{
    // Written after the caller's fields were taken in, so these two keys win over entries of the
    // same name.
    fields["success"] = false;
    fields["error"] = message.toStdString();
    return printed(1, fields);
}

CommandOutcome usage(const QString &message)
{
    return printed(2, {{"success", false}, {"error", message.toStdString()}, {"usage", true}});
}

QString Options::required(const QString &name) const
{
    const QString given = values.value(name);
    if (given.trimmed().isEmpty())
        throw CommandFailure{usage(QStringLiteral("--%1 is required.").arg(name))};
    return given;
}

Options parseOptions(const QStringList &arguments, const QStringList &valued, const QStringList &switches)
{
    Options options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (!argument.startsWith(QLatin1String("--")))
            throw CommandFailure{usage(QStringLiteral("Unexpected argument \"%1\"; options are --name value.").arg(argument))};
        QString name = argument.mid(2);
        std::optional<QString> value;
        // Only the first equals sign splits: "--output=a=b.mp4" gives the name "output" and the
        // value "a=b.mp4". An empty value, as in "--output=", still counts as given here;
        // required() is what refuses blanks.
        if (const qsizetype equals = name.indexOf(u'='); equals >= 0) {
            value = name.mid(equals + 1);
            name.truncate(equals);
        }
        // A switch written with a value does not match here and falls through to the valued
        // options, where it is refused unless its name is listed there too.
        if (switches.contains(name) && !value) {
            options.switches.insert(name);
            continue;
        }
        if (!valued.contains(name))
            throw CommandFailure{usage(QStringLiteral("Unknown option --%1.").arg(name))};
        if (!value) {
            if (i + 1 >= arguments.size())
                throw CommandFailure{usage(QStringLiteral("--%1 needs a value.").arg(name))};
            // Takes the following argument as it stands, even one that begins with dashes, and
            // steps past it so that the loop does not read it as an option.
            value = arguments.at(++i);
        }
        // A repeated option replaces the earlier value, so the last one given counts.
        options.values.insert(name, *value);
    }
    return options;
}

QString workspaceOf(const QProcessEnvironment &environment)
{
    QString chosen = environment.value(QStringLiteral("QUORVEL_WORKSPACE_PATH")).trimmed();
    if (chosen.isEmpty())
        chosen = environment.value(QStringLiteral("QUORVEL_PROJECT_DIR")).trimmed();
    if (chosen.isEmpty())
        chosen = QDir::currentPath();
    const QString canonical = QFileInfo(chosen).canonicalFilePath();
    // The canonical path is empty when the folder does not exist; the fallback still gives an
    // absolute path, made from the current folder.
    return canonical.isEmpty() ? Paths::standardized(QDir::current().absoluteFilePath(chosen)) : canonical;
}

QString workspaceRelative(const QString &root, const QString &given, const QString &option)
{
    const QString trimmed = given.trimmed();
    if (trimmed.isEmpty() || trimmed.contains(QChar(u'\0')))
        throw CommandFailure{usage(QStringLiteral("--%1 must name a file in the workspace.").arg(option))};
    const QString absolute = Paths::standardized(QDir(root).absoluteFilePath(trimmed));
    // The added slash matters: for the root /w/proj it turns away /w/proj2/a.yml, which shares the
    // prefix, and the root itself. An absolute path below the root passes and is cut down to its
    // relative part. The comparison is on text alone; links are a matter for the code that opens
    // or creates the file.
    if (!absolute.startsWith(root + u'/'))
        throw CommandFailure{failed(QStringLiteral("Path is outside the workspace: ") + given)};
    return absolute.mid(root.size() + 1);
}

QString newWorkspaceFile(const QString &root, const QString &relative)
{
    const QString destination = QDir(root).filePath(relative);
    const QString folder = QFileInfo(destination).path();
    // Judged before and after the folders are made, so that a planted link gets none made outside.
    if (!Paths::isInside(folder, root) || !QDir().mkpath(folder) || !Paths::isInside(folder, root))
        throw CommandFailure{failed(QStringLiteral("Path is outside the workspace: ") + relative)};
    // exists() follows links and is false for a link whose target is gone, so the link itself is
    // tested as well.
    if (QFileInfo(destination).exists() || QFileInfo(destination).isSymLink())
        throw CommandFailure{failed(QStringLiteral("A file already exists at %1; choose another --output.").arg(relative))};
    return destination;
}

void placeNewFile(const QString &finished, const QString &destination, const QString &relative)
{
    try {
        FileOps::moveItemNoReplace(finished, destination);
    } catch (const FileSystemError &error) {
        // The finished file is removed when the move fails, so the caller has nothing left to
        // clean up after the throw.
        QFile::remove(finished);
        throw CommandFailure{failed(QStringLiteral("Cannot place %1: %2").arg(relative, error.description()))};
    }
}

} // namespace quorvel::CommandSupport
