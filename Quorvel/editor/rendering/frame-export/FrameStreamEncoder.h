#pragma once

#include "platform/foundation/CancellationToken.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <thread>

namespace quorvel {

class ChildProcess;

namespace ImageRendererExport {

// One ffmpeg that encodes a run's frames as they are drawn: each frame goes raw, at the run's size
// in streamedFrameFormat, straight from its pixels through ffmpeg's standard input, so no frame
// touches the disk or is copied on its way. ffmpeg's error
// output is read on a thread of its own while it runs. Cancelling the token, an error on the
// way, or the object going before finish() ends ffmpeg and its whole process tree at once.
class FrameStreamEncoder {
public:
    // Starts ffmpeg with `arguments` (without the executable); throws ProcessError when it cannot.
    FrameStreamEncoder(const QString &ffmpegPath, const QStringList &arguments, int width, int height, CancellationToken token);
    ~FrameStreamEncoder();
    FrameStreamEncoder(const FrameStreamEncoder &) = delete;
    FrameStreamEncoder &operator=(const FrameStreamEncoder &) = delete;

    // The frame as ffmpeg reads it: `image` itself when it is at the run's size in
    // streamedFrameFormat, else scaled and converted; null for a null image. Any thread.
    QImage pipeFrame(const QImage &image) const;
    // Writes one frame in pipeFrame()'s form; blocks while ffmpeg is behind. False when ffmpeg
    // has gone (its error output tells why) or the frame is not in that form. One writer at a time.
    bool write(const QImage &frame);
    // Ends the input and waits for ffmpeg: its exit status (128 + the signal for a killed one).
    int finish();
    // Ends ffmpeg and its process tree now (a writer blocked on it returns false). Any thread.
    void abort();
    // ffmpeg's error output so far (all of it after finish()).
    QByteArray standardError() const;

private:
    void stop();

    std::shared_ptr<ChildProcess> m_child;
    int m_width;
    int m_height;
    CancellationToken m_token;
    CancellationToken::Registration m_registration{};
    std::thread m_errorReader;
    mutable std::mutex m_errorMutex;
    QByteArray m_standardError;
    bool m_finished = false;
};

} // namespace ImageRendererExport

} // namespace quorvel
