#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace quorvel {

// A colour of four components, each clamped into 0…1 when the colour is made.
struct RGBAColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    static RGBAColor make(double red, double green, double blue, double alpha);
    // Each component moved from this colour towards `to` by the fraction (clamped to 0…1), then
    // clamped to 0…1.
    RGBAColor interpolated(const RGBAColor &to, double fraction) const;
    bool operator==(const RGBAColor &) const = default;
};

size_t qHash(const RGBAColor &color, size_t seed = 0);

// The colour text that could not be read, exactly as the caller gave it.
class RGBAColorError : public QuorvelError {
public:
    explicit RGBAColorError(QString text);
    const QString &text() const { return m_text; }
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_text;
    QByteArray m_what;
};

// A colour text as Color::fromText reads it, its alpha the given one (clamped to 0…1) times the
// colour's own; a text that is no colour throws RGBAColorError.
RGBAColor parseHexColor(const QString &text, double alpha = 1);

// FFmpeg's colour literal "0xRRGGBB@a.aaaa", with `alpha` in place of the colour's own when given.
QString ffmpegColorString(const RGBAColor &color, std::optional<double> alpha = std::nullopt);

} // namespace quorvel
