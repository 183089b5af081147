#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace quorvel {

// Why a media operation gave nothing, with a one-line English description.
struct MediaReadError {
    enum class Kind {
        fileNotFound,       // no regular file at the path
        unreadable,         // the container does not open or holds no usable stream
        noVideoTrack,
        noAudioTrack,
        noDecoder,          // a track this build has no decoder for
        invalidTime,        // a time outside the media or not a number
        decoderMalfunction, // the container reads but the decoder rejects its data
        decodeFailed,       // no frame could be had within the tolerances
        cancelled,
    };
    Kind kind = Kind::unreadable;
    QString description;
};

// A value or the error that prevented it.
template <typename T>
class MediaResult {
public:
    MediaResult(T value) : m_value(std::move(value)) {}
    MediaResult(MediaReadError error) : m_error(std::move(error)) {}

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    const T &value() const { return *m_value; }
    T &value() { return *m_value; }
    const T *operator->() const { return &*m_value; }
    const MediaReadError &error() const { return m_error; }

private:
    std::optional<T> m_value;
    MediaReadError m_error;
};

// FFmpeg's text for one of its error codes.
QString libavErrorText(int code);

} // namespace quorvel
