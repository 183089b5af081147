/*
 * Converts transition types to names and back by position: a type's numeric value is its index in
 * the canonical name list, so the enumeration and that list must keep the same order and length.
 */
#include "shared/timeline-model/TimelineTransitionType.h"

#include "shared/timeline-model/SegmentEffects.h"

namespace quorvel {

namespace {

QString reducedName(const QString &name)
{
    QString reduced;
    reduced.reserve(name.size());
    for (QChar c : name.toLower()) {
        // Only ASCII letters and digits pass, so separators, spaces and accented letters do not
        // affect a match.
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            reduced.append(c);
    }
    return reduced;
}

} // namespace

QString transitionName(TimelineTransitionType type)
{
    return allTransitionNames().at(qsizetype(type));
}

QString transitionCaseName(TimelineTransitionType type)
{
    const QStringList words = transitionName(type).split(QLatin1Char('_'), Qt::SkipEmptyParts);
    QString name;
    for (qsizetype index = 0; index < words.size(); ++index) {
        const QString word = words[index].toLower();
        name += index == 0 ? word : word.left(1).toUpper() + word.mid(1);
    }
    return name;
}

std::optional<TimelineTransitionType> resolveTransitionType(const QString &name)
{
    // Reduced once, on the first call. No entry is skipped, so a position here is still the type's
    // value.
    static const QStringList reducedNames = [] {
        QStringList names;
        for (const QString &canonical : allTransitionNames())
            names.append(reducedName(canonical));
        return names;
    }();
    const qsizetype index = reducedNames.indexOf(reducedName(name));
    if (index < 0)
        return std::nullopt;
    return TimelineTransitionType(index);
}

} // namespace quorvel
