/*
 * Cuts caption words into render groups, fits existing groups to a word list, and turns caption
 * records into dictionaries and coded form. Groups refer to words by index, so they hold only for
 * the list they were fitted to. make() and decoding both settle the stored groups, either by
 * clamping them or by building defaults from word timing. effectiveRenderGroups() does this for a
 * list passed in, without changing the transcript, and is the call to use once words have changed.
 */
#include "shared/timeline-model/CaptionModels.h"

#include "platform/foundation/JsonCoding.h"

#include <QStringList>

namespace quorvel {

QVariantMap CaptionWordModel::yamlDictionary() const
{
    return {{QStringLiteral("text"), text}, {QStringLiteral("start"), start}, {QStringLiteral("end"), end}};
}

QList<CaptionRenderGroupModel> CaptionRenderGroupModel::defaultGroups(const QList<CaptionWordModel> &words)
{
    QList<CaptionRenderGroupModel> groups;
    const qsizetype n = words.size();
    qsizetype g = 0;
    // Closes the open group g…i − 1 and opens the next at i, so the groups cover every word once,
    // with no hole or overlap.
    auto closeBefore = [&](qsizetype i) {
        groups.append({QUuid::createUuid(), g, std::max<qint64>(i - 1, g), CaptionRenderGroupAlignment::center});
        g = i;
    };
    // Every comparison with a NaN is false, so a NaN time never closes a group by itself.
    for (qsizetype i = 0; i < n; ++i) {
        // Measured to the end of the current word, so a word that would make the group too long
        // starts the next one. With words at 0–0.4, 0.5–0.9 and 1.0–1.3 the span at the third is
        // 1.3, giving groups 0–1 and 2–2.
        const double span = words[i].end - words[g].start;
        const bool hasGap = i >= 1;
        const double gap = hasGap ? words[i].start - words[i - 1].end : 0;
        // g < i stops a long first word from closing a group before it has any word.
        if (span > 1.0 && g < i) {
            closeBefore(i);
        } else if (span > 0.7 && g < i) {
            if (gap > 0.2)
                closeBefore(i);
        } else if (hasGap && gap > 0.4 && words[i - 1].end - words[g].start >= 0.4) {
            closeBefore(i);
        }
    }
    // The loop closes a group only when a later word starts another, so the last one is still open
    // here. An empty word list gives no groups.
    if (g < n) {
        const qint64 start = std::max<qint64>(g, 0);
        groups.append({QUuid::createUuid(), start, std::max<qint64>(n - 1, start), CaptionRenderGroupAlignment::center});
    }
    return groups;
}

std::optional<CaptionRenderGroupModel> CaptionRenderGroupModel::clamped(qint64 wordCount) const
{
    // With 5 words, 3…9 becomes 3…4, −2…1 becomes 0…1, the reversed 4…2 becomes 4…4, and 5…7 is
    // dropped.
    if (wordCount < 1 || startWordIndex >= wordCount)
        return std::nullopt;
    const qint64 start = std::max<qint64>(startWordIndex, 0);
    const qint64 end = std::max(start, std::min(wordCount - 1, std::max(endWordIndex, start)));
    return CaptionRenderGroupModel{id, start, end, alignment};
}

QVariantMap CaptionRenderGroupModel::yamlDictionary() const
{
    return {{QStringLiteral("start_word_index"), startWordIndex},
            {QStringLiteral("end_word_index"), endWordIndex},
            {QStringLiteral("alignment"), toRaw(alignment)}};
}

QList<CaptionRenderGroupModel> sanitizeCaptionRenderGroups(const QList<CaptionRenderGroupModel> &groups, qint64 wordCount)
{
    QList<CaptionRenderGroupModel> kept;
    for (const CaptionRenderGroupModel &group : groups) {
        if (auto fitted = group.clamped(wordCount))
            kept.append(*fitted);
    }
    return kept;
}

QVariantMap CaptionEffectPreset::yamlDictionary() const
{
    QVariantMap map{{QStringLiteral("preset"), preset}};
    if (on_change_color)
        map.insert(QStringLiteral("on_change_color"), *on_change_color);
    return map;
}

bool CaptionEffectStyleModel::isEmpty() const
{
    // Tests presence, not value: a scale of 0 still counts as an override.
    return !fontName && !fontSize && !textColorHex && !backgroundColorHex && !outlineColorHex && !outlineWidth && !scale &&
           !opacity;
}

QVariantMap CaptionEffectStyleModel::yamlDictionary() const
{
    QVariantMap map;
    // Generic because the fields hold both strings and numbers. Unset fields leave no key. These
    // keys differ from the codec's, such as text_color against textColorHex, so the two forms are
    // not interchangeable.
    auto put = [&map](const char *key, const auto &value) {
        if (value)
            map.insert(QString::fromLatin1(key), *value);
    };
    put("font_name", fontName);
    put("font_size", fontSize);
    put("text_color", textColorHex);
    put("background_color", backgroundColorHex);
    put("outline_color", outlineColorHex);
    put("outline_width", outlineWidth);
    put("scale", scale);
    put("opacity", opacity);
    return map;
}

QVariantMap CaptionEffectGroupModel::yamlDictionary() const
{
    QVariantMap map{{QStringLiteral("preset"), preset}};
    // An empty colour is left out like an absent one, whereas CaptionEffectPreset writes any
    // colour that is set.
    if (onChangeColor && !onChangeColor->isEmpty())
        map.insert(QStringLiteral("on_change_color"), *onChangeColor);
    return map;
}

CaptionTranscriptModel CaptionTranscriptModel::make(CaptionTranscriptModel fields, bool renderGroupsGiven)
{
    // The flag separates an empty list given on purpose, which stays empty, from none given, where
    // whatever fields.renderGroups holds is replaced.
    fields.renderGroups = renderGroupsGiven ? sanitizeCaptionRenderGroups(fields.renderGroups, fields.words.size())
                                            : CaptionRenderGroupModel::defaultGroups(fields.words);
    return fields;
}

QList<CaptionRenderGroupModel> CaptionTranscriptModel::effectiveRenderGroups(const QList<CaptionWordModel> &forWords) const
{
    if (renderGroups.isEmpty())
        return CaptionRenderGroupModel::defaultGroups(forWords);
    QList<CaptionRenderGroupModel> fitted = sanitizeCaptionRenderGroups(renderGroups, forWords.size());
    // Groups may all lie past a shorter list, such as 6…9 against 3 words; defaults are then built
    // so the words still have groups. Default groups get new ids on every call, so their ids must
    // not be compared between calls.
    if (!fitted.isEmpty() || forWords.isEmpty())
        return fitted;
    return CaptionRenderGroupModel::defaultGroups(forWords);
}

QString CaptionTranscriptModel::fullText() const
{
    QStringList texts;
    for (const CaptionWordModel &word : words)
        texts.append(word.text);
    return texts.join(QLatin1Char(' '));
}

std::optional<qsizetype> CaptionTranscriptModel::wordIndex(double time) const
{
    for (qsizetype index = 0; index < words.size(); ++index) {
        // Both ends count, so at 0.5 the words 0–0.5 and 0.5–1.0 give index 0. A time in a pause
        // between words gives none.
        if (words[index].start <= time && time <= words[index].end)
            return index;
    }
    return std::nullopt;
}

template <class C>
void CaptionTranscriptModel::code(C &c)
{
    c.required("provider", provider);
    c.optional("languageCode", languageCode);
    c.optional("languageProbability", languageProbability);
    c.optional("transcriptionID", transcriptionID);
    c.required("words", words);
    c.optionalNonEmpty("renderGroups", renderGroups);
    c.optionalNonEmpty("effects", effects);
    c.optional("api_text", apiText);
    // Only reading repairs; writing leaves the record as it is. Stored groups that are all dropped
    // leave an empty list here, which effectiveRenderGroups() later fills with defaults.
    if constexpr (C::decoding) {
        // Stored groups are repaired against the words; none at all gives the default groups.
        renderGroups = renderGroups.isEmpty() ? CaptionRenderGroupModel::defaultGroups(words)
                                              : sanitizeCaptionRenderGroups(renderGroups, words.size());
    }
}

} // namespace quorvel

QUORVEL_DEFINE_RECORD_CODEC(quorvel::CaptionTranscriptModel)
QUORVEL_DEFINE_RECORD_CODEC(quorvel::CaptionEffectStyleModel)
QUORVEL_DEFINE_RECORD_CODEC(quorvel::CaptionEffectGroupModel)
