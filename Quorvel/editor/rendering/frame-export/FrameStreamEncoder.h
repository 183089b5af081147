#pragma once

#include "Quorvel/editor/rendering/frame-export/StreamedFrameConverter.h"
#include "platform/foundation/CancellationToken.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel {

class ChildProcess;

namespace ImageRendererExport {

// One ffmpeg that encodes a run's frames as they are drawn: each frame, drawn at the run's drawn
// size (the render size at its renderer scale) in streamedFrameFormat, is turned into a BT.709
// 4:2:0 picture at TV range and goes raw through ffmpeg's standard input, so no frame touches the
// disk; ffmpeg's scale filter brings it to the output size. The colour conversion is the one
// ffmpeg's own scale filter makes (StreamedFrameConverter); made here, beside the drawing, it
// leaves ffmpeg's single filtering thread only the scaling and sends little more than a third of
// the bytes. ffmpeg's error
// output is read on a thread of its own while it runs. Cancelling the token, an error on the
// way, or the object going before finish() ends ffmpeg and its whole process tree at once.
class FrameStreamEncoder {
public:
    // Starts ffmpeg with `arguments` (without the executable); throws ProcessError when it cannot.
    FrameStreamEncoder(const QString &ffmpegPath, const QStringList &arguments, int width, int height, CancellationToken token);
    ~FrameStreamEncoder();
    FrameStreamEncoder(const FrameStreamEncoder &) = delete;
    FrameStreamEncoder &operator=(const FrameStreamEncoder &) = delete;

    // The frame as ffmpeg reads it: `image` itself when it is at the drawn size in
    // streamedFrameFormat, else scaled and converted; null for a null image. Any thread.
    QImage pipeFrame(const QImage &image) const;
    // Converts one frame in pipeFrame()'s form and writes it; blocks while ffmpeg is behind. False
    // when ffmpeg has gone (its error output tells why) or the frame is not in that form. One
    // writer at a time.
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
    // The converter and the picture it fills, used by the one writer.
    StreamedFrameConverter m_converter;
    std::vector<unsigned char> m_picture;
};

} // namespace ImageRendererExport

} // namespace quorvel
