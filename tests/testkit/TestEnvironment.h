#pragma once

#include <QString>
#include <QTemporaryDir>

#include <QCoroTask>

#include <memory>

namespace quorvel::testing {

// The isolated home of this test process: HOME and every XDG_* root point below it,
// so no test ever reads or writes the real user's folders.
QString isolatedHome();

// A fresh temporary folder below the isolated home, removed when the object dies.
class ScratchDir {
public:
    ScratchDir();
    QString path() const { return m_dir->path(); }
    QString filePath(const QString &name) const { return m_dir->filePath(name); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Runs a coroutine to completion on the test's event loop.
template <typename T>
T runTask(QCoro::Task<T> &&task)
{
    return QCoro::waitFor(std::move(task));
}

// Absolute path of a fake executable built or copied into the fakes folder.
QString fakePath(const QString &name);

} // namespace quorvel::testing
