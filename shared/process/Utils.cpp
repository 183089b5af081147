#include "shared/process/Utils.h"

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

namespace {

bool isAlphanumeric(char32_t codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

} // namespace

QString normalizedAlphanumeric(const QString &text)
{
    QString kept;
    for (const char32_t codePoint : text.toLower().toUcs4()) {
        if (isAlphanumeric(codePoint))
            kept.append(QString::fromUcs4(&codePoint, 1));
    }
    return kept;
}

} // namespace quorvel::Utils
