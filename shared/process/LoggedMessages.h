#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace quorvel {

// What a child program of ours wrote to the application log, read from the private copy of its
// log text that it was told to keep (LoggingService::copyVariable): the lines of that one
// process, whatever other processes wrote to the shared log meanwhile.
class LoggedMessages {
public:
    LoggedMessages() = delete;

    static constexpr qint64 maxCopyBytes = 8 * 1024 * 1024;

    // The lines of the copy file at `path`, each without its line break, in file order: none when
    // it is missing, not a regular file, unreadable or over `maxBytes`.
    static QStringList lines(const QString &path, qint64 maxBytes = maxCopyBytes);

    // The messages (the text after the category, as the line holds it) of those of `lines` that
    // are log lines under one of `categories`, in order.
    static QStringList messages(const QStringList &lines, const QSet<QString> &categories);

    // Writes `lines` to this process's application log, each as it is, for a child that could
    // not write the log itself. A line break inside one is written as visible text: a confined
    // child's file can add lines, never break one of ours.
    static void writeToLog(const QStringList &lines);
};

} // namespace quorvel
