#pragma once

// The real Claude Code command line behind a small wrapper that gives it a scratch HOME of its
// own. Claude Code refuses to skip its permission prompts for root, so when the tests run as root
// and want a normal user, the wrapper runs it through runuser as the unprivileged user "nobody",
// in folders that user may write, from a place that user may reach.

#include "AgentTools.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::testing {

struct RealClaude {
    enum class User { normal, current };

    QString executable; // the wrapper
    QString workspace;
    QString home;
    // Claude Code's temporary folder (its sockets go there, so it is short), the run's own and
    // removed after it, instead of the folders in /tmp that every run of the same user shares and
    // that a run ended part-way leaves behind for the next.
    std::shared_ptr<QTemporaryDir> temporary;
    // Where the other user reaches the tool when the clone lies in a folder only its owner may
    // enter: a link to the same file (or a copy) in a folder of the run's own, removed after it.
    std::shared_ptr<QTemporaryDir> reachableTool;

    static constexpr QFile::Permissions passableToAll = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
        | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

    // Whether any user may run the file behind `path` (links followed): every folder on its way
    // may be passed by others.
    static bool reachableByOthers(const QString &path)
    {
        const QFileInfo file(QFileInfo(path).canonicalFilePath());
        if (!file.exists() || !(file.permissions() & QFile::ExeOther))
            return false;
        for (QDir folder = file.dir(); !folder.isRoot(); folder.cdUp()) {
            struct stat info {};
            if (::stat(QFile::encodeName(folder.path()).constData(), &info) != 0 || !(info.st_mode & S_IXOTH))
                return false;
        }
        return true;
    }

    // A hard link to the file behind `path` at `target`, or a copy of it where the two lie on
    // different file systems; runnable by any user.
    static bool linkOrCopy(const QString &path, const QString &target)
    {
        const QString file = QFileInfo(path).canonicalFilePath();
        if (::link(QFile::encodeName(file).constData(), QFile::encodeName(target).constData()) == 0)
            return true;
        return QFile::copy(file, target) && QFile::setPermissions(target, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    }

    // The wrapper in `scratch`, or nullopt with the reason in `whyNot`.
    static std::optional<RealClaude> make(const ScratchDir &scratch, User user, QString &whyNot)
    {
        const QString claude = agentToolPath(QStringLiteral("claude"));
        if (claude.isEmpty()) {
            whyNot = QStringLiteral("the Claude Code command line is not installed (scripts/deps installs it)");
            return std::nullopt;
        }
        const bool switchUser = user == User::normal && geteuid() == 0;
        const passwd *nobody = switchUser ? getpwnam("nobody") : nullptr;
        // In the system folders too: a root shell's PATH may hold them and a test run's not.
        QString runuser = QStandardPaths::findExecutable(QStringLiteral("runuser"));
        if (runuser.isEmpty())
            runuser = QStandardPaths::findExecutable(QStringLiteral("runuser"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        if (switchUser && (!nobody || runuser.isEmpty())) {
            whyNot = QStringLiteral("running as root without runuser and the user \"nobody\"");
            return std::nullopt;
        }
        RealClaude real;
        real.home = scratch.filePath(QStringLiteral("claude-home"));
        real.workspace = scratch.filePath(QStringLiteral("workspace"));
        QDir().mkpath(real.home);
        QDir().mkpath(real.workspace);
        real.temporary = std::make_shared<QTemporaryDir>(QStringLiteral("/tmp/quorvel-claude-XXXXXX"));
        if (!real.temporary->isValid()) {
            whyNot = QStringLiteral("cannot make a temporary folder in /tmp");
            return std::nullopt;
        }
        if (switchUser) {
            // The other user only passes through the test's own folders.
            const auto passable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
            QFile::setPermissions(isolatedHome(), passable);
            QFile::setPermissions(scratch.path(), passable);
            for (const QString &folder : {real.home, real.workspace, real.temporary->path()}) {
                if (chown(QFile::encodeName(folder).constData(), nobody->pw_uid, nobody->pw_gid) != 0) {
                    whyNot = QStringLiteral("cannot hand a folder to the user \"nobody\"");
                    return std::nullopt;
                }
            }
        }
        QString program = claude;
        if (switchUser && reachableByOthers(claude)) {
            program = QFileInfo(claude).canonicalFilePath();
        } else if (switchUser) {
            real.reachableTool = std::make_shared<QTemporaryDir>(QStringLiteral("/tmp/quorvel-claude-tool-XXXXXX"));
            program = real.reachableTool->filePath(QStringLiteral("claude"));
            if (!real.reachableTool->isValid() || !QFile::setPermissions(real.reachableTool->path(), passableToAll)
                || !linkOrCopy(claude, program)) {
                whyNot = QStringLiteral("the user \"nobody\" cannot reach the tool, and no link or copy of it could be made in /tmp");
                return std::nullopt;
            }
        }
        const auto quoted = [](const QString &text) { return QLatin1Char('\'') + text + QLatin1Char('\''); };
        QString command = QStringLiteral("env -u XDG_RUNTIME_DIR HOME=") + quoted(real.home)
            + QStringLiteral(" XDG_CONFIG_HOME=") + quoted(real.home + QStringLiteral("/.config"))
            + QStringLiteral(" XDG_DATA_HOME=") + quoted(real.home + QStringLiteral("/.local/share"))
            + QStringLiteral(" XDG_CACHE_HOME=") + quoted(real.home + QStringLiteral("/.cache"))
            + QStringLiteral(" XDG_STATE_HOME=") + quoted(real.home + QStringLiteral("/.local/state"))
            + QStringLiteral(" TMPDIR=") + quoted(real.temporary->path()) + QLatin1Char(' ') + quoted(program)
            + QStringLiteral(" \"$@\"");
        if (switchUser)
            command = quoted(runuser) + QStringLiteral(" -u nobody -- ") + command;
        real.executable = scratch.filePath(QStringLiteral("claude"));
        QFile wrapper(real.executable);
        if (!wrapper.open(QIODevice::WriteOnly)) {
            whyNot = QStringLiteral("cannot write the wrapper");
            return std::nullopt;
        }
        wrapper.write(QStringLiteral("#!/bin/sh\nexec %1\n").arg(command).toUtf8());
        wrapper.close();
        wrapper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
        return real;
    }
};

} // namespace quorvel::testing
