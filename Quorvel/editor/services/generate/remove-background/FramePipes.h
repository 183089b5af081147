#pragma once

#include "platform/foundation/CancellationToken.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

// A video's frames carried through pipes to and from ffmpeg, one picture at a time: however long
// the video, the export holds a frame or two in memory and writes no picture of its own to disk.
// Each ffmpeg writes its error output to a file of the caller's; cancelling the token kills it
// at once, so a reader or writer blocked on its pipe returns.
namespace quorvel {

class ChildProcess;

// The frames of a video's first video stream at the given rate, as ffmpeg decodes them (PAM
// pictures with alpha through its standard output).
class DecodedFramePipe {
public:
    // Starts ffmpeg; throws ProcessError when it cannot.
    DecodedFramePipe(const QString &ffmpeg, const QString &input, const QString &frameRate, const QString &errorLog,
                     const CancellationToken &cancellation);
    ~DecodedFramePipe();
    DecodedFramePipe(const DecodedFramePipe &) = delete;
    DecodedFramePipe &operator=(const DecodedFramePipe &) = delete;

    // The next frame (Format_RGBA8888); null once the stream ended or ffmpeg stopped. Throws
    // std::runtime_error for a picture that is not one of ours or larger than maxFrameEdge.
    QImage next();
    // Reads to the end (when next() did not reach it yet) and waits for ffmpeg: true when it
    // decoded the whole video.
    bool finish();

private:
    // Fills the buffer to hold at least `bytes`; false at the end of the stream.
    bool fill(qsizetype bytes);

    std::unique_ptr<ChildProcess> m_child;
    CancellationRegistration m_registration;
    QByteArray m_buffer;
    qsizetype m_start = 0;
};

// Raw RGBA pictures of one size through ffmpeg's standard input, encoded as ProRes 4444 with
// alpha into a new file.
class EncodedFramePipe {
public:
    EncodedFramePipe(const QString &ffmpeg, QSize size, const QString &frameRate, const QString &output, const QString &errorLog,
                     const CancellationToken &cancellation);
    ~EncodedFramePipe();
    EncodedFramePipe(const EncodedFramePipe &) = delete;
    EncodedFramePipe &operator=(const EncodedFramePipe &) = delete;

    // One frame, scaled to the pipe's size when it has another; false once ffmpeg takes no more.
    bool write(const QImage &frame);
    // Ends the input and waits for ffmpeg: true when it wrote the whole movie.
    bool finish();

private:
    std::unique_ptr<ChildProcess> m_child;
    CancellationRegistration m_registration;
    QSize m_size;
};

} // namespace quorvel
