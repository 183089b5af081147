#pragma once

#include <QFile>
#include <QString>

namespace quorvel {

// Writes interleaved 32-bit float frames into a Core Audio Format file (the layout ffmpeg and
// the platform's audio files read): a "desc" chunk for little-endian float PCM, then one "data"
// chunk whose size is filled in by finish().
class PcmCafFile {
public:
    // Creates the file, failing when anything already stands at its path. Throws FileSystemError.
    PcmCafFile(const QString &path, int sampleRate, int channels);

    // Throws FileSystemError when the frames cannot be written.
    void write(const float *interleaved, qint64 frames);
    // Completes the data chunk's size and closes the file. Throws FileSystemError.
    void finish();

private:
    QString m_path;
    QFile m_file;
    int m_channels;
    qint64 m_dataSizeOffset = 0;
    qint64 m_frames = 0;
};

} // namespace quorvel
