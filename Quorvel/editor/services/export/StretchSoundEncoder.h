#pragma once

#include "Quorvel/editor/document/draft-document/FFmpegProcessRunner.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quorvel {

class ChildProcess;

// The sound of a timeline rendered in stretches, encoded once while the stretches are still
// being rendered: an FFmpeg run started at once reads the stretches' PCM on its input, in their
// order, each stretch's file handed over as its stretch writes it once all before it are, so
// that little of the encoding is left when the pictures are done. Its input is the
// concatenation of the parts, byte for byte what the saved record's sound run reads from the
// same files.
class StretchSoundEncoder {
public:
    // Starts FFmpeg with `arguments` (which read raw PCM from "pipe:0") in `folder`, its report
    // written to a private file there. Throws ProcessError when it cannot start.
    StretchSoundEncoder(const QString &ffmpeg, const QStringList &arguments, const QString &folder, QStringList parts);
    // Ends FFmpeg if the sound was neither finished nor abandoned.
    ~StretchSoundEncoder();
    StretchSoundEncoder(const StretchSoundEncoder &) = delete;
    StretchSoundEncoder &operator=(const StretchSoundEncoder &) = delete;

    // The part at `index` is complete on disk. Thread-safe.
    void partWritten(std::size_t index);
    // Closes FFmpeg's input once every part was handed over and waits for it to end; a part
    // never written (a stretch failed) ends it without the rest of the sound.
    FFmpegProcessResult finish();
    // Stops feeding and ends FFmpeg: the export stopped.
    void abandon();

private:
    void feed();
    bool writePart(std::size_t index);

    QStringList m_parts;
    QString m_reportPath;
    std::unique_ptr<ChildProcess> m_child;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<bool> m_written;
    std::atomic<bool> m_abandoned = false;
    std::optional<QString> m_unfedPart; // the first part the feeder could not hand over in full
    bool m_finished = false;
    std::thread m_feeder;
};

} // namespace quorvel
