#pragma once

#include "platform/foundation/CodecDeclaration.h"
#include "platform/foundation/StringEnum.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <optional>

namespace quorvel {

// One spoken word of a caption, in seconds.
struct CaptionWordModel {
    QString text;
    double start = 0;
    double end = 0;
    std::optional<qint64> speaker;
    std::optional<double> confidence;

    QVariantMap yamlDictionary() const; // text, start and end
    bool operator==(const CaptionWordModel &) const = default;

    template <class C> void code(C &c)
    {
        c.required("text", text);
        c.required("start", start);
        c.required("end", end);
        c.optional("speaker", speaker);
        c.optional("confidence", confidence);
    }
};

enum class CaptionTranscriptionModelProvider { elevenLabs, manual, imported, unknown };
enum class CaptionRenderGroupAlignment { left, center, right };
enum class CaptionAnimationEasing { linear, easeIn, easeOut, easeInOut };

// A run of consecutive words shown together: words startWordIndex…endWordIndex, both included.
struct CaptionRenderGroupModel {
    QUuid id;
    qint64 startWordIndex = 0;
    qint64 endWordIndex = 0;
    CaptionRenderGroupAlignment alignment = CaptionRenderGroupAlignment::center;

    // Groups cut from the words' timing (1.0 s, 0.7 s with a 0.2 s gap, 0.4 s gap after 0.4 s),
    // each centred and with a new id.
    static QList<CaptionRenderGroupModel> defaultGroups(const QList<CaptionWordModel> &words);
    // Moved into 0…wordCount − 1, or none when the group starts past the words.
    std::optional<CaptionRenderGroupModel> clamped(qint64 wordCount) const;
    QVariantMap yamlDictionary() const;

    bool operator==(const CaptionRenderGroupModel &) const = default;

    template <class C> void code(C &c)
    {
        c.required("id", id);
        c.required("startWordIndex", startWordIndex);
        c.required("endWordIndex", endWordIndex);
        c.required("alignment", alignment);
    }
};

// Every group clamped, the ones that cannot be dropped; order and ids kept.
QList<CaptionRenderGroupModel> sanitizeCaptionRenderGroups(const QList<CaptionRenderGroupModel> &groups, qint64 wordCount);

// One caption effect of a transcript: a preset name and an optional colour, both unchecked.
struct CaptionEffectPreset {
    QString preset;
    std::optional<QString> on_change_color;

    QVariantMap yamlDictionary() const;
    bool operator==(const CaptionEffectPreset &) const = default;

    template <class C> void code(C &c)
    {
        c.required("preset", preset);
        c.optional("on_change_color", on_change_color);
    }
};

// Caption style overrides; every field optional.
struct CaptionEffectStyleModel {
    std::optional<QString> fontName;
    std::optional<double> fontSize;
    std::optional<QString> textColorHex;
    std::optional<QString> backgroundColorHex;
    std::optional<QString> outlineColorHex;
    std::optional<double> outlineWidth;
    std::optional<double> scale;
    std::optional<double> opacity;

    bool isEmpty() const;
    QVariantMap yamlDictionary() const;
    bool operator==(const CaptionEffectStyleModel &) const = default;

    template <class C> void code(C &c)
    {
        c.optional("fontName", fontName);
        c.optional("fontSize", fontSize);
        c.optional("textColorHex", textColorHex);
        c.optional("backgroundColorHex", backgroundColorHex);
        c.optional("outlineColorHex", outlineColorHex);
        c.optional("outlineWidth", outlineWidth);
        c.optional("scale", scale);
        c.optional("opacity", opacity);
    }
};

// A named caption effect group.
struct CaptionEffectGroupModel {
    QUuid id;
    std::optional<QString> name;
    QString preset;
    std::optional<QString> onChangeColor;

    QVariantMap yamlDictionary() const;
    bool operator==(const CaptionEffectGroupModel &) const = default;

    template <class C> void code(C &c)
    {
        c.required("id", id);
        c.optional("name", name);
        c.required("preset", preset);
        c.optional("onChangeColor", onChangeColor);
    }
};

// The caption of a caption segment. Its render groups always fit its words once made or read.
struct CaptionTranscriptModel {
    CaptionTranscriptionModelProvider provider = CaptionTranscriptionModelProvider::unknown;
    std::optional<QString> languageCode;
    std::optional<double> languageProbability;
    std::optional<QString> transcriptionID;
    std::optional<QString> apiText;
    QList<CaptionWordModel> words;
    QList<CaptionRenderGroupModel> renderGroups;
    QList<CaptionEffectPreset> effects;

    // The given groups clamped to the words, or the words' default groups when none are given.
    static CaptionTranscriptModel make(CaptionTranscriptModel fields, bool renderGroupsGiven);

    // The stored groups clamped to `words`; the default groups when none is left.
    QList<CaptionRenderGroupModel> effectiveRenderGroups(const QList<CaptionWordModel> &forWords) const;
    // The word texts joined by single spaces.
    QString fullText() const;
    // The first word with start ≤ time ≤ end.
    std::optional<qsizetype> wordIndex(double time) const;

    bool operator==(const CaptionTranscriptModel &) const = default;

    template <class C> void code(C &c);
};

// Hashes over the same fields as equality, in field order; enumerations hash their raw text.
size_t qHash(CaptionTranscriptionModelProvider value, size_t seed = 0);
size_t qHash(CaptionRenderGroupAlignment value, size_t seed = 0);
size_t qHash(CaptionAnimationEasing value, size_t seed = 0);
size_t qHash(const CaptionWordModel &value, size_t seed = 0);
size_t qHash(const CaptionRenderGroupModel &value, size_t seed = 0);
size_t qHash(const CaptionEffectPreset &value, size_t seed = 0);
size_t qHash(const CaptionEffectStyleModel &value, size_t seed = 0);
size_t qHash(const CaptionEffectGroupModel &value, size_t seed = 0);
size_t qHash(const CaptionTranscriptModel &value, size_t seed = 0);

} // namespace quorvel

template <> struct quorvel::coding::StringEnum<quorvel::CaptionTranscriptionModelProvider> {
    using P = quorvel::CaptionTranscriptionModelProvider;
    static constexpr const char *typeName = "CaptionTranscriptionModelProvider";
    static constexpr std::pair<P, const char *> cases[] = {
        {P::elevenLabs, "eleven_labs"}, {P::manual, "manual"}, {P::imported, "imported"}, {P::unknown, "unknown"}};
};

template <> struct quorvel::coding::StringEnum<quorvel::CaptionRenderGroupAlignment> {
    using A = quorvel::CaptionRenderGroupAlignment;
    static constexpr const char *typeName = "CaptionRenderGroupAlignment";
    static constexpr std::pair<A, const char *> cases[] = {{A::left, "left"}, {A::center, "center"}, {A::right, "right"}};
};

template <> struct quorvel::coding::StringEnum<quorvel::CaptionAnimationEasing> {
    using E = quorvel::CaptionAnimationEasing;
    static constexpr const char *typeName = "CaptionAnimationEasing";
    static constexpr std::pair<E, const char *> cases[] = {
        {E::linear, "linear"}, {E::easeIn, "easeIn"}, {E::easeOut, "easeOut"}, {E::easeInOut, "easeInOut"}};
};

QUORVEL_DECLARE_CODEC(quorvel::CaptionTranscriptModel)
QUORVEL_DECLARE_CODEC(quorvel::CaptionEffectStyleModel)
QUORVEL_DECLARE_CODEC(quorvel::CaptionEffectGroupModel)
