#include "final-cut-agent/fcpxml/TextMeasurer.h"

#include "platform/foundation/LoadableModule.h"

namespace quorvel {

namespace {

// Fontconfig and FreeType stay out of every process that never measures a title.
class ModuleTextMeasurer final : public TextMeasurer {
public:
    QStringList fontNames(const QString &family, bool bold, bool italic) const override
    {
        return measurer().fontNames(family, bold, italic);
    }
    LineMetrics measureLine(const std::vector<Fragment> &fragments) const override
    {
        return measurer().measureLine(fragments);
    }

private:
    static const TextMeasurer &measurer()
    {
        return loadModuleInterface<TextMeasurer>("font-metrics", "quorvel_font_metrics");
    }
};

} // namespace

const TextMeasurer &TextMeasurer::system()
{
    static const ModuleTextMeasurer measurer;
    return measurer;
}

} // namespace quorvel
