#pragma once

#include "platform/foundation/CancellationToken.h"
#include "platform/foundation/QuorvelError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <exception>
#include <optional>

namespace quorvel {

struct SegmentModel;

// The failures of extractSegmentAudio. Cases that carry an underlying error keep its description.
class AudioExtractionError : public QuorvelError {
public:
    enum class Case {
        failedToInsertTrack,
        exportFailed,
        noAudioTrack,
        failedToCreateCompositionTrack,
        failedToCreateExportSession,
        exportCancelled,
    };

    static AudioExtractionError failedToInsertTrack(const QString &underlying);
    static AudioExtractionError exportFailed(const QString &underlying);
    static AudioExtractionError noAudioTrack();
    static AudioExtractionError failedToCreateCompositionTrack();
    static AudioExtractionError failedToCreateExportSession();
    static AudioExtractionError exportCancelled();

    Case errorCase() const { return m_case; }
    // The carried error's description; empty for the cases that carry none.
    const QString &underlying() const { return m_underlying; }
    // "Failed to insert audio track: …", "Video has no audio track", …
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    AudioExtractionError(Case errorCase, QString underlying);

    Case m_case;
    QString m_underlying;
    QByteArray m_what;
};

// The stretch of the source a segment plays, in seconds on a 1/600 s grid: from the larger of
// sourceStart and 0 to sourceEnd, or to sourceStart + duration × speed (speed raised to 0.000001),
// and, for a speed that differs from 1 by more than 0.0001, the length it lasts once retimed.
struct SegmentAudioRange {
    double start = 0;
    double length = 0;
    std::optional<double> scaledLength;
    double speed = 1;
};
SegmentAudioRange segmentAudioRange(const SegmentModel &segment);

// The ffmpeg arguments that write `range` of the source's first audio track as AAC in an M4A file,
// retimed by atempo when the range is scaled. Never overwrites: "-n". Both paths go behind the
// "file:" protocol.
QStringList segmentAudioExtractionArguments(const QString &sourcePath, const SegmentAudioRange &range,
                                            const QString &outputPath);

// Writes the sound of one segment, exactly the part of its source that it plays and at its speed,
// to an M4A file: outputPath, or "<UUID>.m4a" in the private temporary folder. Gives the file's
// path; the caller owns the file. Never removes or replaces anything at the output: a failed or
// cancelled export leaves whatever ffmpeg wrote there. Throws AudioExtractionError: noAudioTrack
// (nothing to extract, the source unreadable included), failedToInsertTrack (a range that is not a
// finite stretch, a speed of 0 or below), failedToCreateExportSession (no ffmpeg), exportFailed
// (ffmpeg failed, an output file already there), exportCancelled.
QCoro::Task<QString> extractSegmentAudio(SegmentModel segment, QString sourcePath,
                                         std::optional<QString> outputPath = std::nullopt,
                                         CancellationToken cancellation = CancellationToken());

} // namespace quorvel
