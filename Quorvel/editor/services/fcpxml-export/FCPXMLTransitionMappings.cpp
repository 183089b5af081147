/*
 * Translates transition names between the editor and Final Cut Pro, in both directions, from one
 * constant table. Going out, a name is normalised, looked up among the aliases of the rows, and
 * the matching row is copied into a mapping with its effect, parameters and possible warning.
 * Coming back there is no second table: the known editor names are run through the same outward
 * lookup, and the results are compared with the given effect, name and parameters. A changed row
 * therefore affects both directions.
 */
#include "Quorvel/editor/services/fcpxml-export/FCPXMLNativeMappingRegistry.h"

#include <array>
#include <initializer_list>

namespace quorvel::FCPXMLNativeMappingRegistry {

namespace {

// The identity of an effect. Several rows of the table can share one: the fades to black and to
// white use the same effect and differ in the colour parameter, so the uid alone does not name a
// transition.
struct EffectRow {
    const char *id;
    const char *name;
    const char *uid;
};

constexpr EffectRow crossDissolve{"fx-transition-cross-dissolve", "Cross Dissolve", "FxPlug:4731E73A-8DAC-4113-9A30-AE85B1761265"};
constexpr EffectRow fadeToColor{"fx-transition-fade-to-color", "Fade to Color", "FxPlug:F779C565-486D-4633-8035-0374B4DB8F5C"};
constexpr EffectRow wipe{"fx-transition-wipe", "Wipe", "FxPlug:857E2FBA-98DB-411B-A88C-CE6ABC1F65D8"};
constexpr EffectRow slidePush{"fx-transition-slide-push", "Slide/Push", "FxPlug:6AAB0D54-FCD8-4EBD-A62D-D352A5ED1648"};
constexpr EffectRow circle{"fx-transition-circle", "Circle", "FxPlug:1C52AC71-7116-4248-B51F-5F5641EA9EDD"};
constexpr EffectRow pageCurl{"fx-transition-page-curl", "Page Curl", "FxPlug:21B9D89C-4162-43FF-BA07-B019989E4940"};
constexpr EffectRow spin{"fx-transition-spin", "Spin", "FxPlug:196B9DB2-28FD-420F-9BA1-3F0E9EEBBAAA"};
constexpr EffectRow crossZoom{"fx-transition-cross-zoom", "Cross Zoom", "FxPlug:662A1077-43A0-4340-BBA9-5580BA4C729C"};
constexpr EffectRow crossBlur{"fx-transition-cross-blur", "Cross Blur", "FxPlug:D1486D23-5E52-449A-B5ED-CB3E80650041"};
constexpr EffectRow clock{"fx-transition-clock", "Clock", "FxPlug:B2C3F87B-2A21-4E13-8173-46ED4FEBC57A"};
constexpr EffectRow center{"fx-transition-center", "Center", "FxPlug:539C8A29-BBED-4670-B774-338109A7DB68"};

// quorvelTransitionName compares parameters by `name` and `value`; `key` is carried into the
// mapping but takes no part in that comparison.
struct ParameterRow {
    const char *name;
    const char *key;
    const char *value;
};

struct TransitionRow {
    // Must be spelled as normalizedTransitionName returns them, in lower case with letters and
    // digits only. "Cross Dissolve" here would never match, while "crossdissolve" does.
    std::initializer_list<const char *> aliases; // normalised
    const char *fcpName;
    // Refers to one of the constants above, which last as long as the table does.
    const EffectRow &effect;
    std::initializer_list<ParameterRow> parameters;
    // Set on rows whose result only approximates the editor's transition; mappingOf copies it into
    // the mapping.
    const char *warning; // nullptr: none
};

// The same parameter name goes under different keys, depending on the effect: the wipe rows use
// 13, the slide and push rows 4.
constexpr ParameterRow direction13(const char *value) { return {"Direction", "13", value}; }
constexpr ParameterRow direction4(const char *value) { return {"Direction", "4", value}; }
// Sets a push apart from the slide of the same direction, which shares its effect and Direction
// value. Given both parameters, the push scores 2 in quorvelTransitionName and the slide 1.
constexpr ParameterRow pushMode{"Mode", "5", "2"};
constexpr ParameterRow white{"Color", "3", "1,1,1"};

// Matched in this order; no alias belongs to two rows. The editor's left wipe is Final Cut's
// "Wipe Right" (its direction names where the picture goes), the right wipe its "Wipe Left".
const TransitionRow transitionRows[] = {
    {{"dissolve", "crossdissolve"},
     "Cross Dissolve",
     crossDissolve,
     {{"Look", "1", "11 (Video)"}, {"Amount", "2", "50"}, {"Ease", "50", "2 (In & Out)"}, {"Ease Amount", "51", "0"}},
     nullptr},
    {{"blackfade", "fadetoblack"}, "Fade to Black", fadeToColor, {{"Color", "3", "0,0,0"}}, nullptr},
    {{"whiteflash", "fadetowhite"}, "Fade to White", fadeToColor, {white},
     "approximated with Final Cut's Fade to White transition; Quorvel's flash curve may differ"},
    {{"wipeleft"}, "Wipe Right", wipe, {direction13("2")}, nullptr},
    {{"wipeup"}, "Wipe Up", wipe, {direction13("1")}, nullptr},
    {{"wiperight"}, "Wipe Left", wipe, {direction13("0")}, nullptr},
    {{"wipedown"}, "Wipe Down", wipe, {direction13("3")}, nullptr},
    {{"slideleft"}, "Slide Left", slidePush, {direction4("0")}, nullptr},
    {{"slideup"}, "Slide Up", slidePush, {direction4("1")}, nullptr},
    {{"slideright"}, "Slide Right", slidePush, {direction4("2")}, nullptr},
    {{"slidedown"}, "Slide Down", slidePush, {direction4("3")}, nullptr},
    {{"pushleft"}, "Push Left", slidePush, {direction4("0"), pushMode}, nullptr},
    {{"pushup"}, "Push Up", slidePush, {direction4("1"), pushMode}, nullptr},
    {{"pushright"}, "Push Right", slidePush, {direction4("2"), pushMode}, nullptr},
    {{"pushdown"}, "Push Down", slidePush, {direction4("3"), pushMode}, nullptr},
    {{"irisopen", "circleopen"}, "Circle Open", circle, {{"Mode", "7", "0"}}, "approximated with Final Cut's Circle Open transition"},
    {{"irisclose", "circleclose"}, "Circle Close", circle, {{"Mode", "7", "1"}}, "approximated with Final Cut's Circle Close transition"},
    {{"pagecurl"}, "Page Curl Left", pageCurl, {{"Direction", "1", "1"}}, "approximated with Final Cut's Page Curl Left transition"},
    {{"spin"}, "Spin Out", spin, {{"Mode", "1", "2"}}, "approximated with Final Cut's Spin Out transition"},
    {{"zoomblur", "crosszoom"}, "Cross Zoom", crossZoom, {}, "approximated with Final Cut's Cross Zoom transition"},
    {{"blurdissolve", "crossblur"}, "Cross Blur", crossBlur, {}, "approximated with Final Cut's Cross Blur transition"},
    {{"clockwipe", "clock"}, "Clock", clock, {}, nullptr},
    {{"pixelate", "pixellate"},
     "Cross Blur",
     crossBlur,
     {},
     "best-effort mapping to Final Cut's Cross Blur transition; Final Cut has a Pixellate effect but no fixture-proven Pixellate "
     "transition"},
    {{"swirl"}, "Spin Out", spin, {{"Mode", "1", "2"}}, "best-effort mapping to Final Cut's Spin Out transition"},
    {{"diamondwipe", "diamond"}, "Center", center, {}, "best-effort mapping to Final Cut's Center wipe transition"},
    {{"bouncezoom", "pullin", "pullout"}, "Cross Zoom", crossZoom, {}, "best-effort mapping to Final Cut's Cross Zoom transition"},
    {{"ripple"}, "Cross Blur", crossBlur, {}, "best-effort mapping to Final Cut's Cross Blur transition"},
    {{"colorflash", "filmburn"}, "Fade to White", fadeToColor, {white}, "best-effort mapping to Final Cut's Fade to White transition"},
};

// Copies the row's literals into strings the mapping owns. `quorvelName` is stored as the caller
// spelled it, not in normalised form.
TransitionMapping mappingOf(const TransitionRow &row, const QString &quorvelName)
{
    TransitionMapping mapping;
    mapping.quorvelName = quorvelName;
    mapping.fcpName = QString::fromUtf8(row.fcpName);
    mapping.effect = EffectReference{QString::fromLatin1(row.effect.id), QString::fromLatin1(row.effect.name),
                                     QString::fromLatin1(row.effect.uid)};
    for (const ParameterRow &parameter : row.parameters)
        mapping.parameters.append({QString::fromLatin1(parameter.name), QString::fromLatin1(parameter.key), QString::fromLatin1(parameter.value)});
    // Without a warning in the row, the field keeps its default.
    if (row.warning)
        mapping.warning = QString::fromUtf8(row.warning);
    return mapping;
}

// Looser than equality in case alone: "CROSS DISSOLVE" equals "Cross Dissolve", but
// "CrossDissolve" does not, because spaces still count here.
bool equalIgnoringCase(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

// Drops everything but letters and digits after lowering the case, so "Cross-Dissolve" and "cross
// dissolve" both become "crossdissolve".
QString normalizedTransitionName(const QString &name)
{
    const QString lower = name.toLower();
    QString kept;
    kept.reserve(lower.size());
    for (qsizetype i = 0; i < lower.size(); ++i) {
        // A surrogate pair is joined into one code point before the test, so that a letter outside
        // the basic plane is judged whole. A lone surrogate is tested by itself, is no letter, and
        // is dropped.
        const char32_t code = lower.at(i).isHighSurrogate() && i + 1 < lower.size() && lower.at(i + 1).isLowSurrogate()
                                  ? QChar::surrogateToUcs4(lower.at(i), lower.at(i + 1))
                                  : lower.at(i).unicode();
        const qsizetype width = code > 0xFFFF ? 2 : 1;
        if (QChar::isLetterOrNumber(code))
            kept += lower.mid(i, width);
        // Together with the loop's own step this moves past both halves of a pair.
        i += width - 1;
    }
    return kept;
}

std::optional<TransitionMapping> transitionMapping(const QString &quorvelName)
{
    const QString normalized = normalizedTransitionName(quorvelName);
    // A name made of punctuation or spaces, such as "--", has nothing left to look up.
    if (normalized.isEmpty())
        return std::nullopt;
    for (const TransitionRow &row : transitionRows) {
        for (const char *alias : row.aliases) {
            if (normalized == QLatin1String(alias))
                return mappingOf(row, quorvelName);
        }
    }
    return std::nullopt;
}

// Finds the editor's name for a Final Cut transition in three steps: collect the names whose
// mapping shares the uid or the Final Cut name, prefer a match by name, then let the parameters
// decide. The result is one of allTransitionNames(), whose order settles ties.
std::optional<QString> quorvelTransitionName(const std::optional<QString> &effectUID, const std::optional<QString> &name,
                                             const QMap<QString, QString> &parameters)
{
    struct Candidate {
        QString quorvelName;
        TransitionMapping mapping;
    };
    QList<Candidate> candidates;
    for (const QString &known : allTransitionNames()) {
        auto mapping = transitionMapping(known);
        if (!mapping)
            continue;
        // A missing uid matches nothing here, leaving the name as the only way in.
        const bool effectMatches = effectUID && mapping->effect && mapping->effect->uid == *effectUID;
        // The mapping is moved away only after its name and effect have been read.
        if (effectMatches || (name && equalIgnoringCase(*name, mapping->fcpName)))
            candidates.append({known, std::move(*mapping)});
    }
    if (candidates.isEmpty())
        return std::nullopt;
    // A single candidate is taken even if it matched by uid alone and the given name differs.
    if (candidates.size() == 1)
        return candidates.first().quorvelName;
    // The name outranks the parameters: "Wipe Right" picks the row with the alias "wipeleft"
    // whatever Direction says. Where rows share a Final Cut name, as with "Cross Blur", the first
    // candidate is returned.
    if (name) {
        for (const Candidate &candidate : candidates) {
            if (equalIgnoringCase(*name, candidate.mapping.fcpName))
                return candidate.quorvelName;
        }
    }
    // Points into `candidates`, which must not change from here on.
    const Candidate *best = nullptr;
    // Starting below zero lets the first candidate win even with a score of 0, so `best` is set
    // before it is read.
    int bestScore = -1;
    for (const Candidate &candidate : candidates) {
        int score = 0;
        for (const Parameter &parameter : candidate.mapping.parameters) {
            // A parameter that is not given adds nothing, just like one with another value. With
            // the colour effect's uid, no usable name and Color "1,1,1", the white fades score 1
            // and the black one 0.
            const auto given = parameters.constFind(parameter.name);
            if (given != parameters.cend() && *given == parameter.value)
                ++score;
        }
        // Strictly greater, so the earlier candidate stays on equal scores.
        if (score > bestScore) {
            best = &candidate;
            bestScore = score;
        }
    }
    return best->quorvelName;
}

} // namespace quorvel::FCPXMLNativeMappingRegistry
