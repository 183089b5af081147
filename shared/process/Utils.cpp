#include "shared/process/Utils.h"

#include "platform/foundation/TextUtilities.h"

namespace quorvel::Utils {

void RollingAverage::add(double sample)
{
    const bool wasFull = qint64(samples.size()) >= maxSamples;
    samples.push_back(sample);
    sum += sample;
    if (wasFull) {
        sum -= samples.front();
        samples.pop_front();
    }
}

std::optional<double> RollingAverage::average() const
{
    if (samples.empty())
        return std::nullopt;
    return sum / double(samples.size());
}

QString normalizedAlphanumeric(const QString &text)
{
    QString kept;
    for (const char32_t codePoint : text.toLower().toUcs4()) {
        if (Text::isAlphanumeric(codePoint))
            kept.append(QString::fromUcs4(&codePoint, 1));
    }
    return kept;
}

} // namespace quorvel::Utils
