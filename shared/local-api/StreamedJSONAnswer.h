#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <limits>
#include <utility>

namespace quorvel {

// A JSON answer written to a file as it is made, for the route to send from disk: what a tool
// printed goes from its capture file into the answer a chunk at a time, escaped on the way, so
// that the serving process holds a few chunks whatever the size or the bytes of the output.
class StreamedJSONAnswer {
public:
    using Replacements = QList<std::pair<QByteArray, QByteArray>>;

    // Creates the file (0600). Throws FileSystemError.
    explicit StreamedJSONAnswer(const QString &path);

    // JSON text as it is.
    void raw(const QByteArray &text);
    // A JSON string.
    void string(const QString &text);
    // A JSON string of `prefix`, a capture file's bytes, each replacement's first text given as
    // its second, and `suffix`. A capture that is not UTF-8 is not shown: notText() stands for
    // it. Throws OutputLimitError once the captures, as escaped here, pass the budget.
    void capture(const QString &prefix, const QString &capturePath, const Replacements &replacements, const QString &suffix = {});
    // What the captures may take in the answer, escaped (a control byte takes six); unlimited unless set.
    void setCaptureBudget(qint64 bytes) { m_captureBudget = bytes; }
    // The text shown for a capture of `bytes` bytes that is not UTF-8.
    static QString notText(qint64 bytes);
    // Flushes what is written. Throws FileSystemError, with the system's reason ("No space left on
    // device") when a write failed.
    void finish();

    // Whether the file holds UTF-8 only, read a chunk at a time.
    static bool holdsUTF8(const QString &path);

private:
    // Writes the bytes as they are; the first failure is kept for finish().
    void write(const char *data, qint64 size);
    // Writes the bytes escaped; gives how many that took.
    qint64 escaped(const char *data, qsizetype size);
    void capturedEscaped(const char *data, qsizetype size);

    QString m_path;
    QFile m_file;
    qint64 m_captureBudget = std::numeric_limits<qint64>::max();
    qint64 m_capturedBytes = 0;
    // The errno of the first write that failed (a full disk), 0 while none has.
    int m_writeError = 0;
};

} // namespace quorvel
