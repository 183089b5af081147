#include "Quorvel/editor/ui/chat-view/markdown/AssetPathReferences.h"

#include "shared/process/FileExtensionClassifier.h"
#include "shared/runtimes/WorkspaceAssetIdentity.h"

#include <algorithm>
#include <optional>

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

// Finds the matches of the asset path pattern, left to right, in time linear in the text.
//
// At a start the pattern reads an optional backtick, an optional "./" or "/", "assets/", a first
// path character that is not whitespace, then the path up to the nearest "." and extension that
// the lookahead accepts. The path stops at a line end or backtick: when one comes first, every
// start before it fails the same way (its path search is a part of this one), so the scan goes on
// from there instead of from the next character.
class AssetPathScanner {
public:
    struct Match {
        qsizetype start = 0;
        qsizetype pathStart = 0;
        qsizetype pathEnd = 0;
        qsizetype end = 0;
    };

    explicit AssetPathScanner(const QString &text)
        : m_text(text)
    {
        for (const QString &extension : FileExtensionClassifier::allSupportedExtensions())
            m_extensions.append(extension.toCaseFolded());
        std::sort(m_extensions.begin(), m_extensions.end()); // the pattern's order of alternatives
    }

    std::optional<Match> next(qsizetype from) const
    {
        const qsizetype size = m_text.size();
        for (qsizetype start = from; start < size;) {
            qsizetype at = start;
            if (m_text.at(at) == QLatin1Char('`'))
                ++at;
            if (startsWith(at, u"./"))
                at += 2;
            else if (startsWith(at, u"/"))
                at += 1;
            if (!startsWith(at, u"assets/")) {
                ++start;
                continue;
            }
            const qsizetype first = at + 7; // the first character after "assets/"
            if (first >= size || m_text.at(first).isSpace() || endsPath(m_text.at(first))) {
                ++start;
                continue;
            }
            qsizetype scan = first + 1;
            for (; scan < size && !endsPath(m_text.at(scan)); ++scan) {
                if (const qsizetype pathEnd = extensionEnd(scan); pathEnd > 0) {
                    const bool backtick = pathEnd < size && m_text.at(pathEnd) == QLatin1Char('`');
                    return Match{start, at, pathEnd, pathEnd + (backtick ? 1 : 0)};
                }
            }
            if (scan >= size)
                return std::nullopt;
            start = std::max(start + 1, scan);
        }
        return std::nullopt;
    }

private:
    static bool endsPath(QChar c)
    {
        return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('`');
    }

    // The characters the pattern's lookahead accepts after an extension.
    static bool endsExtension(QChar c)
    {
        return c.isSpace() || QStringView(u"`\"']):,;!?.").contains(c);
    }

    // Whether the text at `at` reads `word` (lower-case ASCII), case folded.
    bool startsWith(qsizetype at, QStringView word) const
    {
        if (at + word.size() > m_text.size())
            return false;
        for (qsizetype i = 0; i < word.size(); ++i) {
            if (m_text.at(at + i).toCaseFolded() != word.at(i))
                return false;
        }
        return true;
    }

    // The end of "." and the first extension, in the pattern's order, that the lookahead accepts
    // at `dot`; 0 when there is none.
    qsizetype extensionEnd(qsizetype dot) const
    {
        if (m_text.at(dot) != QLatin1Char('.'))
            return 0;
        for (const QString &extension : m_extensions) {
            const qsizetype end = dot + 1 + extension.size();
            if (startsWith(dot + 1, extension) && (end == m_text.size() || endsExtension(m_text.at(end))))
                return end;
        }
        return 0;
    }

    const QString &m_text;
    QStringList m_extensions;
};

} // namespace

QString MarkdownHelper::assetPathPatternText()
{
    QStringList extensions;
    for (const QString &extension : FileExtensionClassifier::allSupportedExtensions())
        extensions.append(QRegularExpression::escape(extension));
    std::sort(extensions.begin(), extensions.end());
    return QStringLiteral("`?(?:\\./|/)?(assets/(?!\\s)[^\\n\\r`]+?\\.(?:")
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
    if (!assetPathPattern().isValid() || text.isEmpty())
        return {AssetPathSegment(text)};
    QList<AssetPathSegment> segments;
    qsizetype cursor = 0;
    AssetPathScanner scanner(text);
    for (qsizetype from = 0; const std::optional<AssetPathScanner::Match> match = scanner.next(from);) {
        if (match->start > cursor)
            segments.append(text.mid(cursor, match->start - cursor));
        segments.append(assetPathReference(text.mid(match->pathStart, match->pathEnd - match->pathStart)));
        cursor = from = match->end;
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
