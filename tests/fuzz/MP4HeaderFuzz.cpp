// The editor's media open of a file from elsewhere: any bytes as a file, judged by the MP4 header
// walk and, when it lets them through, opened by FFmpeg with its stream probe, as the player and
// the exports open an agent's file. The run's memory limit (make fuzz) is the bound being tested:
// nothing the walk lets through may make FFmpeg allocate past it.

#include "platform/media/LibavHandles.h"
#include "platform/media/MP4HeaderBounds.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const MP4HeaderBounds::ReadAt read = [&bytes](qint64 offset, qint64 length) { return bytes.mid(offset, length); };
    const std::optional<QString> refused = MP4HeaderBounds::refusal(read, bytes.size());
    static const QString path = QDir::temp().filePath(QStringLiteral("MP4HeaderFuzz-%1.mp4").arg(::getpid()));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return 0;
    file.close();
    // The file path agrees with the bytes, and an open refuses what the walk refuses.
    if (MP4HeaderBounds::refusal(path) != refused)
        __builtin_trap();
    const auto opened = libav::openFormat(path);
    if (refused && opened)
        __builtin_trap();
    return 0;
}
