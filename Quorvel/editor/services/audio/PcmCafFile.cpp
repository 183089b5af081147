/*
 * Streams float samples into a sound file whose length is not known at the start. The constructor
 * writes a complete header with a placeholder size, write() appends blocks and counts their
 * frames, and finish() returns to the remembered offset to put in the real size.
 */
#include "Quorvel/editor/services/audio/PcmCafFile.h"

#include "platform/foundation/FileSystemError.h"

#include <QtEndian>

#include <bit>

#include <fcntl.h>
#include <unistd.h>

namespace quorvel {

namespace {

// The flags of the "desc" chunk's linear PCM: floating point, little-endian.
constexpr quint32 kFloatFlag = 1;
constexpr quint32 kLittleEndianFlag = 2;

void appendBigEndian32(QByteArray &bytes, quint32 value)
{
    char raw[4];
    qToBigEndian(value, raw);
    bytes.append(raw, 4);
}

void appendBigEndian64(QByteArray &bytes, quint64 value)
{
    char raw[8];
    qToBigEndian(value, raw);
    bytes.append(raw, 8);
}

// QFile reports these failures without an errno, so 0 stands in its place; creation uses open()
// directly and has one.
FileSystemError writeFailure(const QString &path, const QString &operation)
{
    return FileSystemError(FileSystemError::Kind::ioFailed, path, 0, operation);
}

} // namespace

PcmCafFile::PcmCafFile(const QString &path, int sampleRate, int channels) : m_path(path), m_channels(channels)
{
    // Created exclusively, never through a link that stands at the name.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        throw FileSystemError::fromErrno(path, QStringLiteral("Creating the intermediate sound file"));
    // QFile owns the descriptor only once this succeeds, so the failure path closes it by hand.
    if (!m_file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw writeFailure(m_path, QStringLiteral("Opening the intermediate sound file"));
    }

    QByteArray header("caff");
    header.append(char(0)).append(char(1)).append(char(0)).append(char(0)); // version 1, no flags
    header.append("desc");
    appendBigEndian64(header, 32);
    appendBigEndian64(header, std::bit_cast<quint64>(double(sampleRate)));
    header.append("lpcm");
    appendBigEndian32(header, kFloatFlag | kLittleEndianFlag);
    appendBigEndian32(header, quint32(sizeof(float)) * quint32(channels)); // bytes per packet
    appendBigEndian32(header, 1);                                          // frames per packet
    appendBigEndian32(header, quint32(channels));
    appendBigEndian32(header, 32);
    header.append("data");
    // Comes to 56: 8 bytes of file header, 12 of "desc" chunk header, 32 of description and the 4
    // letters of "data".
    m_dataSizeOffset = header.size();
    appendBigEndian64(header, ~quint64(0)); // unknown until finish()
    appendBigEndian32(header, 0);           // edit count
    if (m_file.write(header) != header.size())
        throw writeFailure(m_path, QStringLiteral("Writing the intermediate sound file"));
}

void PcmCafFile::write(const float *interleaved, qint64 frames)
{
    const qint64 bytes = frames * m_channels * qint64(sizeof(float));
    QByteArray little(bytes, Qt::Uninitialized);
    const auto *samples = interleaved;
    // Converts the bit pattern, not the value, so the bytes match the header's little-endian flag
    // on any machine.
    for (qint64 index = 0; index < frames * m_channels; ++index)
        qToLittleEndian(std::bit_cast<quint32>(samples[index]), little.data() + index * 4);
    if (m_file.write(little) != bytes)
        throw writeFailure(m_path, QStringLiteral("Writing the intermediate sound file"));
    // Counted only after a complete write, because finish() derives the chunk size from it.
    m_frames += frames;
}

void PcmCafFile::finish()
{
    // A second call finds the file closed and does nothing.
    if (!m_file.isOpen())
        return;
    QByteArray size;
    // The 4 is the edit count, which belongs to the chunk: 100 stereo frames give 4 + 800 = 804.
    appendBigEndian64(size, quint64(4 + m_frames * m_channels * qint64(sizeof(float))));
    if (!m_file.seek(m_dataSizeOffset) || m_file.write(size) != size.size() || !m_file.flush())
        throw writeFailure(m_path, QStringLiteral("Completing the intermediate sound file"));
    m_file.close();
}

} // namespace quorvel
