#include "Quorvel/editor/services/export/DrawtextFonts.h"

#include <QFile>

#include <fontconfig/fontconfig.h>

namespace quorvel {

// The process's current configuration, loaded as drawtext loads its own: Qt's font database,
// which measures the titles, then finds it loaded instead of reading it once more.
struct DrawtextFonts::Configuration {
    FcConfig *config = FcConfigReference(nullptr);
    ~Configuration()
    {
        if (config)
            FcConfigDestroy(config);
    }
};

DrawtextFonts::DrawtextFonts() = default;
DrawtextFonts::~DrawtextFonts() = default;

std::optional<QString> DrawtextFonts::fileFor(const std::optional<QString> &family, double size)
{
    const QString name = family && !family->isEmpty() ? *family : QStringLiteral("Sans");
    const QString key = name + u'\n' + QString::number(size, 'g', 17);
    if (const auto found = m_files.constFind(key); found != m_files.constEnd())
        return *found;
    if (!m_configuration)
        m_configuration = std::make_unique<Configuration>();
    std::optional<QString> file;
    // The pattern drawtext builds: its "default" name, the family added to it, the size, the
    // default substitutions before the configuration's.
    FcPattern *pattern = m_configuration->config ? FcNameParse(reinterpret_cast<const FcChar8 *>("default")) : nullptr;
    if (pattern) {
        const QByteArray familyBytes = name.toUtf8();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(familyBytes.constData()));
        FcPatternAddDouble(pattern, FC_SIZE, size);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultMatch;
        FcPattern *best = FcConfigSubstitute(m_configuration->config, pattern, FcMatchPattern)
                              ? FcFontMatch(m_configuration->config, pattern, &result)
                              : nullptr;
        // drawtext takes no match without a face index, a size and a file.
        FcChar8 *path = nullptr;
        int index = -1;
        double matchedSize = 0;
        if (best && result == FcResultMatch && FcPatternGetInteger(best, FC_INDEX, 0, &index) == FcResultMatch
            && FcPatternGetDouble(best, FC_SIZE, 0, &matchedSize) == FcResultMatch
            && FcPatternGetString(best, FC_FILE, 0, &path) == FcResultMatch && index == 0)
            file = QFile::decodeName(reinterpret_cast<const char *>(path));
        if (best)
            FcPatternDestroy(best);
        FcPatternDestroy(pattern);
    }
    m_files.insert(key, file);
    return file;
}

} // namespace quorvel
