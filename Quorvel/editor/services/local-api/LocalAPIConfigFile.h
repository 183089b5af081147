#pragma once

#include <QString>

#include <optional>

namespace quorvel {

// "local_api.json" in the support folder: how terminal agents and the prompt hook find the
// editor's local API ({"port": integer, "secret": text}). It holds the secret, so it is written
// with mode 0600 from its first byte and never logged. One editor at a time owns it: a second
// instance leaves a file whose server still answers with its own secret alone, and replaces one
// whose server is gone.
class LocalAPIConfigFile {
public:
    struct Record {
        quint16 port = 0;
        QString secret;
        bool operator==(const Record &) const = default;
    };

    // The file in `supportFolder`.
    explicit LocalAPIConfigFile(QString supportFolder);

    const QString &path() const { return m_path; }

    // The file's record; nothing for a missing, oversized, unreadable or malformed file.
    std::optional<Record> read() const;

    // Writes `record` unless the file names another server that answers with its secret.
    // Returns whether this record is now the file's. Blocks for at most a few seconds (the
    // check of the other server). Throws FileSystemError when the file cannot be written.
    bool claim(const Record &record) const;

    // Removes the file when it still holds `record`; another instance's file stays.
    void release(const Record &record) const;

    // Whether a local API answers at the record's loopback port when it presents the record's
    // secret. Blocks for at most a few seconds.
    static bool answers(const Record &record);

    // The path below which the editor's instance check is answered.
    static inline const QString instancePath = QStringLiteral("/editor/instance");

private:
    const QString m_folder;
    const QString m_path;
};

} // namespace quorvel
