// A writer to be killed part-way: "atomic-write-child PATH TEXT" replaces PATH with TEXT through
// the shared atomic write, and exits 0 once it has; "atomic-write-child --staged PATH TEXT" puts
// TEXT into a new staged file at PATH, as an import's copy is made, and is then killed before
// anything refers to it.

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/TrackedPaths.h"

#include <QFile>

#include <csignal>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--staged") == 0) {
        const QString path = QFile::decodeName(argv[2]);
        quorvel::TrackedPath::stage(path);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(argv[3]) < 0)
            return 1;
        file.close();
        ::raise(SIGKILL);
    }
    if (argc != 3)
        return 2;
    quorvel::AtomicFile::write(QFile::decodeName(argv[1]), QByteArray(argv[2]));
    return 0;
}
