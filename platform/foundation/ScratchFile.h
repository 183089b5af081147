#pragma once

#include <QString>

namespace quorvel {

// A path in the private temporary folder (Paths::temporaryItemPath) whose file, if any was
// made there, is removed when this goes out of scope, on every way out.
class ScratchFile {
public:
    ScratchFile(const QString &purpose, const QString &suffix);
    ~ScratchFile();
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;

    const QString &path() const { return m_path; }

private:
    QString m_path;
};

} // namespace quorvel
