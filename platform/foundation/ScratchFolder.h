#pragma once

#include <QString>

namespace quorvel {

// A folder of its own (0700) in the private temporary folder, removed with everything in it
// when this goes out of scope, on every way out. Throws FileSystemError when it cannot be made.
class ScratchFolder {
public:
    explicit ScratchFolder(const QString &purpose);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    const QString &path() const { return m_path; }

private:
    QString m_path;
};

} // namespace quorvel
