/*
 * Turns asset paths, names, free text and moments into the strings that workspace files carry.
 * Both folder rules go through one splitter, and both text cleaners trim first and then share one
 * line-break normaliser, so they treat blank text and Windows line ends alike. Variable names are
 * given in two passes over the same list, because a name an asset brings itself outranks a
 * generated one. No state is kept between calls.
 */
#include "shared/workspace-base/AssetManifestHelpers.h"

#include "platform/foundation/TextUtilities.h"

#include <QDateTime>
#include <QSet>
#include <QTimeZone>

namespace quorvel::AssetManifestHelpers {

namespace {

// Splits like the platform's path-string rules: the parent without the last component (no
// trailing "/"), the last component itself.
QString folderFor(const QString &assetPath, const QString &rootWord, const QString &suffix)
{
    QString path = assetPath;
    // A trailing slash would leave the last component empty, so "broll/" is handled as "broll".
    // The size test keeps a lone "/" from being chopped to nothing.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    QString parent = slash < 0 ? QString() : path.left(slash);
    const QString name = slash < 0 ? path : path.mid(slash + 1);
    if (slash == 0)
        parent = QStringLiteral("/");
    QString folder = rootWord;
    // A bare "a.mov" has no parent and "./a.mov" has the parent ".", so both end up as
    // asset_proxies/a.mov_proxy_dir.
    if (!parent.isEmpty() && parent != QLatin1String("."))
        folder += QLatin1Char('/') + parent;
    return folder + QLatin1Char('/') + name + suffix;
}

QString unifiedLineBreaks(QString text)
{
    // Pairs go first: replacing lone carriage returns before them would turn each "\r\n" into two
    // breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

QString proxyDirectory(const QString &assetPath)
{
    return folderFor(assetPath, QStringLiteral("asset_proxies"), QStringLiteral("_proxy_dir"));
}

QString summaryDirectory(const QString &assetPath)
{
    return folderFor(assetPath, QStringLiteral("asset_summaries"), QStringLiteral("_summary_dir"));
}

bool containsParentTraversal(const QString &relativePath)
{
    // As a substring test this also reports a component that merely ends in two dots, such as
    // "a../b". The split below catches a final ".." with no slash after it, as in "a/..", while
    // "a..b" passes both.
    if (relativePath.contains(QStringLiteral("../")))
        return true;
    const QStringList components = relativePath.split(QLatin1Char('/'));
    return components.contains(QStringLiteral(".."));
}

QString escapedSingleLine(const QString &text)
{
    QString result = Text::trimmingWhitespaceAndNewlines(text);
    if (result.isEmpty())
        return result;
    result = unifiedLineBreaks(std::move(result));
    result.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    result.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return result;
}

QString defusedCodeFences(const QString &text)
{
    QString trimmed = Text::trimmingWhitespaceAndNewlines(text);
    if (trimmed.isEmpty())
        return trimmed;
    const QString unified = unifiedLineBreaks(std::move(trimmed));
    const QString fence = QStringLiteral("```");
    QString result;
    result.reserve(unified.size() + 8);
    qsizetype position = 0;
    for (;;) {
        const qsizetype found = unified.indexOf(fence, position);
        if (found < 0)
            break;
        result += QStringView(unified).mid(position, found - position + fence.size());
        // The search resumes behind the fence just copied, so five backticks become three, the
        // zero-width space and two more, and six get a space after each three.
        result += QChar(0x200B);
        position = found + fence.size();
    }
    result += QStringView(unified).mid(position);
    return result;
}

QHash<QUuid, QString> uniqueAssetVarNames(const QList<QPair<QUuid, std::optional<QString>>> &assets)
{
    QHash<QUuid, QString> names;
    QSet<QString> taken;
    // Own names are settled for the whole list first. Of two assets named "hero" the earlier keeps
    // the name and the later one waits for the second pass.
    for (const auto &[key, name] : assets) {
        if (!name)
            continue;
        const QString trimmed = Text::trimmingWhitespaceAndNewlines(*name);
        if (trimmed.isEmpty() || taken.contains(trimmed))
            continue;
        names.insert(key, trimmed);
        taken.insert(trimmed);
    }
    // The counter runs on from asset to asset and skips taken names: beside an asset that calls
    // itself "asset_1", two unnamed ones become asset_2 and asset_3.
    int counter = 1;
    for (const auto &asset : assets) {
        if (names.contains(asset.first))
            continue;
        QString candidate;
        do {
            candidate = QStringLiteral("asset_%1").arg(counter++);
        } while (taken.contains(candidate));
        names.insert(asset.first, candidate);
        taken.insert(candidate);
    }
    return names;
}

QString timestampString(const QDateTime &moment)
{
    const int offset = moment.offsetFromUtc();
    QString zone = QStringLiteral("GMT");
    if (offset != 0) {
        // The sign is removed before dividing so that it cannot turn up in the minutes: -12600
        // seconds are 210 minutes, giving "GMT-03:30". An offset of zero stays plain "GMT".
        const int magnitude = std::abs(offset) / 60;
        zone += QStringLiteral("%1%2:%3")
                    .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                    .arg(magnitude / 60, 2, 10, QLatin1Char('0'))
                    .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
    }
    // Formatted field by field: QDateTime::toString follows no locale for these digits.
    return moment.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + zone;
}

QString currentTimestampString()
{
    return timestampString(QDateTime::currentDateTime());
}

} // namespace quorvel::AssetManifestHelpers
