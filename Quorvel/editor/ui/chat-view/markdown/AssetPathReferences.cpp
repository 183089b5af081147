#include "Quorvel/editor/ui/chat-view/markdown/AssetPathReferences.h"

#include "shared/process/FileExtensionClassifier.h"
#include "shared/runtimes/WorkspaceAssetIdentity.h"

#include <algorithm>

namespace quorvel {

namespace {

QString lastPathComponent(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// Adds a lower-cased key unless two assets share it; a shared key stays out for good.
void addUnambiguous(QHash<QString, AssetModel> &map, QSet<QString> &ambiguous, const QString &key, const AssetModel &asset)
{
    if (key.isEmpty() || ambiguous.contains(key))
        return;
    if (map.contains(key)) {
        map.remove(key);
        ambiguous.insert(key);
        return;
    }
    map.insert(key, asset);
}

} // namespace

QString MarkdownHelper::assetPathPatternText()
{
    QStringList extensions;
    for (const QString &extension : FileExtensionClassifier::allSupportedExtensions())
        extensions.append(QRegularExpression::escape(extension));
    std::sort(extensions.begin(), extensions.end());
    return QStringLiteral("`?(?:\\./|/)?(assets/(?!\\s)[^\\n\\r`]{1,%1}?\\.(?:").arg(assetPathMaxLength)
         + extensions.join(QLatin1Char('|')) + QStringLiteral("))(?=$|[\\s`\"'\\]\\):,;!?\\.])`?");
}

const QRegularExpression &MarkdownHelper::assetPathPattern()
{
    static const QRegularExpression pattern = [] {
        QRegularExpression compiled(assetPathPatternText(), QRegularExpression::CaseInsensitiveOption
                                                                | QRegularExpression::UseUnicodePropertiesOption);
        compiled.optimize();
        return compiled;
    }();
    return pattern;
}

AssetPathReference MarkdownHelper::assetPathReference(const QString &path)
{
    std::optional<AssetModelType> type;
    const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.size() >= 3 && pieces.first().toLower() == QLatin1String("assets"))
        type = WorkspaceAssetIdentity::assetType(pieces.at(1));
    if (!type)
        type = FileExtensionClassifier::assetKind(path);
    return AssetPathReference{path, type, lastPathComponent(path)};
}

QList<MarkdownHelper::AssetPathSegment> MarkdownHelper::assetPathSegments(const QString &text)
{
    QList<AssetPathSegment> segments;
    const QRegularExpression &pattern = assetPathPattern();
    if (!pattern.isValid() || text.isEmpty())
        return {AssetPathSegment(text)};
    qsizetype cursor = 0;
    QRegularExpressionMatchIterator matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        if (match.capturedStart(0) > cursor)
            segments.append(text.mid(cursor, match.capturedStart(0) - cursor));
        segments.append(assetPathReference(match.captured(1)));
        cursor = match.capturedEnd(0);
    }
    if (segments.isEmpty())
        return {AssetPathSegment(text)};
    if (cursor < text.size())
        segments.append(text.mid(cursor));
    return segments;
}

AttachedAssetLookup AttachedAssetLookup::build(const QList<AssetModel> &assets)
{
    AttachedAssetLookup lookup;
    QSet<QString> ambiguousPaths;
    QSet<QString> ambiguousFileNames;
    for (const AssetModel &asset : assets) {
        const QString key = asset.workspaceRelativePath();
        lookup.m_byPath.insert(key, asset);
        addUnambiguous(lookup.m_byLowercasedPath, ambiguousPaths, key.toLower(), asset);
        addUnambiguous(lookup.m_byLowercasedFileName, ambiguousFileNames, lastPathComponent(key).toLower(), asset);
    }
    return lookup;
}

std::optional<AssetModel> AttachedAssetLookup::resolve(const AssetPathReference &reference) const
{
    if (const auto it = m_byPath.constFind(reference.path); it != m_byPath.cend())
        return *it;
    if (const auto it = m_byLowercasedPath.constFind(reference.path.toLower()); it != m_byLowercasedPath.cend())
        return *it;
    const QString fileName = lastPathComponent(reference.path).toLower();
    if (fileName.isEmpty())
        return std::nullopt;
    if (const auto it = m_byLowercasedFileName.constFind(fileName); it != m_byLowercasedFileName.cend())
        return *it;
    return std::nullopt;
}

} // namespace quorvel
