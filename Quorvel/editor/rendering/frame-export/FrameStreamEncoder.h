#pragma once

#include "Quorvel/editor/rendering/frame-export/StreamedFrameConverter.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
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
// the bytes. The converted pictures wait in a queue of a bounded size that a thread of its own
// writes into the pipe: x264 stops reading for a while when it first plans its coming frames, and
// the queue lets the drawing go on meanwhile instead of waiting on the pipe. ffmpeg's error
// output is read on a thread of its own while it runs. An error on the way (abort()) or the object
// going before finish() ends ffmpeg and its whole process tree at once.
class FrameStreamEncoder {
public:
    // Starts ffmpeg with `arguments` (without the executable); throws ProcessError when it cannot.
    FrameStreamEncoder(const QString &ffmpegPath, const QStringList &arguments, int width, int height);
    ~FrameStreamEncoder();
    FrameStreamEncoder(const FrameStreamEncoder &) = delete;
    FrameStreamEncoder &operator=(const FrameStreamEncoder &) = delete;

    // The frame as ffmpeg reads it: `image` itself when it is at the drawn size in
    // streamedFrameFormat, else scaled and converted; null for a null image. Any thread.
    QImage pipeFrame(const QImage &image) const;
    // Converts one frame in pipeFrame()'s form and queues its picture for ffmpeg; blocks while the
    // queue is full. False when ffmpeg has gone (its error output tells why) or the frame is not
    // in that form. One writer at a time.
    bool write(const QImage &frame);
    // Writes what is still queued, ends the input and waits for ffmpeg: its exit status (128 +
    // the signal for a killed one).
    int finish();
    // The frames written whole into ffmpeg's input so far (every one handed to write() after a
    // finish() that returned 0).
    qint64 framesWritten() const;
    // Ends ffmpeg and its process tree now (a writer blocked on it returns false). Any thread.
    void abort();
    // ffmpeg's error output so far (all of it after finish()).
    QByteArray standardError() const;

    // The most the queue holds while ffmpeg is not reading: half a second of frames at 30 a second,
    // about as long as x264 first plans ahead, and no more than 48 MB of them (sixteen 1080p
    // pictures, four of 4K); at least two pictures of any size.
    static constexpr std::size_t queuedPictures = 16;
    static constexpr std::size_t queuedBytes = 48u << 20;

private:
    using Picture = std::vector<unsigned char>;

    void stop();
    void writePictures();

    std::shared_ptr<ChildProcess> m_child;
    int m_width;
    int m_height;
    std::thread m_errorReader;
    mutable std::mutex m_errorMutex;
    QByteArray m_standardError;
    bool m_finished = false;
    // The converter, used by the one writer.
    StreamedFrameConverter m_converter;
    std::size_t m_pictureBytes;
    std::size_t m_pictureLimit;
    // The pictures waiting for the pipe, oldest first, and those written, to be filled again;
    // the writing thread sets m_broken when ffmpeg takes no more.
    mutable std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::deque<Picture> m_queued;
    std::vector<Picture> m_free;
    std::size_t m_pictures = 0;
    bool m_closing = false;
    bool m_broken = false;
    qint64 m_written = 0;
    // The pictures whose pages the pipe may still hold, oldest first, each with the bytes handed
    // over after it; kept until ffmpeg has read them, used by the writing thread alone.
    std::deque<std::pair<Picture, std::size_t>> m_inPipe;
    std::thread m_pipeWriter;
};

} // namespace ImageRendererExport

} // namespace quorvel
