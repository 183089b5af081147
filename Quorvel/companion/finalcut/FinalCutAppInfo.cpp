/*
 * Works out which Final Cut Pro edition and version an application path stands for.
 * FinalCutAppInfoReader::read loads the bundle's property list through BundleInfo::read, passes
 * the identifier and the path to edition, and the short version to majorVersion. A missing
 * property list is no failure: the edition is then judged by the path alone and both version
 * fields stay empty.
 */
#include "Quorvel/companion/finalcut/FinalCutAppInfo.h"

#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"

namespace quorvel {

QString displayName(FinalCutEdition edition)
{
    switch (edition) {
    case FinalCutEdition::creatorStudio:
        return QStringLiteral("Final Cut Pro \u00B7 Creator Studio");
    case FinalCutEdition::trial:
        return QStringLiteral("Final Cut Pro (Trial)");
    case FinalCutEdition::standard:
    case FinalCutEdition::unknown:
        break;
    }
    return QStringLiteral("Final Cut Pro");
}

std::optional<BundleInfo> BundleInfo::read(const QString &bundlePath)
{
    const auto dictionary = PropertyList::readDictionary(Paths::joined(bundlePath, QStringLiteral("Contents/Info.plist")));
    if (!dictionary)
        return std::nullopt;
    const auto text = [&](const char *key) -> std::optional<QString> {
        const QVariant value = dictionary->value(QString::fromLatin1(key));
        // A missing key yields an invalid variant and fails this test like a wrong type does; a
        // numeric version is left empty, not converted to text.
        if (value.typeId() != QMetaType::QString)
            return std::nullopt;
        return value.toString();
    };
    return BundleInfo{text("CFBundleIdentifier"), text("CFBundleShortVersionString"), text("CFBundleVersion")};
}

namespace FinalCutAppInfoReader {

std::optional<FinalCutAppInfo> read(const std::optional<QString> &appPath)
{
    if (!appPath)
        return std::nullopt;
    const auto bundle = BundleInfo::read(*appPath);
    FinalCutAppInfo info;
    info.shortVersion = bundle ? bundle->shortVersion : std::nullopt;
    info.edition = edition(bundle ? bundle->identifier : std::nullopt, *appPath);
    // Without a readable major version the field stays empty, and isBelowMinimumVersion then
    // answers false.
    if (info.shortVersion)
        info.majorVersion = majorVersion(*info.shortVersion);
    return info;
}

FinalCutEdition edition(const std::optional<QString> &bundleIdentifier, const QString &appPath)
{
    // A known identifier outranks the path, so a renamed application keeps its edition; an absent
    // identifier equals none of these strings.
    if (bundleIdentifier == QLatin1String("com.apple.FinalCutTrial"))
        return FinalCutEdition::trial;
    if (bundleIdentifier == QLatin1String("com.apple.FinalCutApp"))
        return FinalCutEdition::creatorStudio;
    if (bundleIdentifier == QLatin1String("com.apple.FinalCut"))
        return FinalCutEdition::standard;
    // The order of the path tests matters: "Final Cut Pro Trial.app" also contains "final cut pro"
    // and would pass for the standard edition if that were tested first.
    const QString words = appPath.toLower();
    if (words.contains(QLatin1String("trial")))
        return FinalCutEdition::trial;
    if (words.contains(QLatin1String("creator studio")))
        return FinalCutEdition::creatorStudio;
    if (words.contains(QLatin1String("final cut pro")))
        return FinalCutEdition::standard;
    return FinalCutEdition::unknown;
}

std::optional<int> majorVersion(const QString &shortVersion)
{
    // Only the first non-empty piece counts, with its other characters skipped: "12.1" and "v12.1"
    // both give 12, while "beta.12" has no digit in "beta" and gives nothing.
    const QStringList pieces = shortVersion.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    // Judged by whole characters, so a numeric one beyond the Basic Multilingual Plane counts too.
    // Decimal digits of any script are read as their values; numeric characters that are no
    // decimal digits (fractions, superscripts) make the number unreadable.
    QString numeric;
    bool readable = true;
    for (const char32_t c : pieces.front().toUcs4()) {
        if (!QChar::isNumber(c))
            continue;
        if (QChar::category(c) == QChar::Number_DecimalDigit && QChar::digitValue(c) >= 0)
            numeric.append(QChar(char16_t(u'0' + QChar::digitValue(c))));
        else
            readable = false;
    }
    if (numeric.isEmpty() || !readable)
        return std::nullopt;
    bool ok = false;
    // A digit run too large for an int, such as "99999999999", fails here and gives nothing.
    const int value = numeric.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace FinalCutAppInfoReader

} // namespace quorvel
