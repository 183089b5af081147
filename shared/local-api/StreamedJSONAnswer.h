#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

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
    // A JSON string of `prefix` and then a capture file's bytes, each replacement's first text
    // given as its second. A capture that is not UTF-8 gives the prefix alone, as output that
    // cannot be decoded is shown empty.
    void capture(const QString &prefix, const QString &capturePath, const Replacements &replacements);
    // Flushes what is written. Throws FileSystemError.
    void finish();

    // Whether the file holds UTF-8 only, read a chunk at a time.
    static bool holdsUTF8(const QString &path);

private:
    void escaped(const char *data, qsizetype size);

    QString m_path;
    QFile m_file;
};

} // namespace quorvel
