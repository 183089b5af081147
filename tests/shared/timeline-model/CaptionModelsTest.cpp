/*
 * Checks how caption words are cut into render groups, how transcripts are repaired, decoded and
 * written, and how caption records hash. One helper builds word lists from timings for the
 * grouping, lookup and hashing tests; another reduces groups to pairs of word indices, so expected
 * values need no group ids. The decoding test edits a single JSON document step by step, so its
 * blocks depend on their order.
 */
#include "shared/timeline-model/CaptionModels.h"
#include "shared/timeline-model/SegmentModel.h"

#include "platform/foundation/JsonCoding.h"

#include <gtest/gtest.h>

#include <QSet>

#include <limits>

using namespace quorvel;

namespace {

// The texts come out as w0, w1 and so on in list order, which the full-text checks rely on. The
// two trailing optional fields stay absent.
QList<CaptionWordModel> words(std::initializer_list<std::pair<double, double>> times)
{
    QList<CaptionWordModel> list;
    int n = 0;
    for (const auto &[start, end] : times)
        list.append({QStringLiteral("w%1").arg(n++), start, end, std::nullopt, std::nullopt});
    return list;
}

// Indices are inclusive at both ends, so {0, 0} is a group of one word. The alignment check makes
// this helper fit for generated groups: a group aligned left or right fails here, whatever its
// range.
QList<std::pair<qint64, qint64>> ranges(const QList<CaptionRenderGroupModel> &groups)
{
    QList<std::pair<qint64, qint64>> result;
    for (const auto &group : groups) {
        EXPECT_EQ(group.alignment, CaptionRenderGroupAlignment::center);
        result.append({group.startWordIndex, group.endWordIndex});
    }
    return result;
}

TEST(CaptionRenderGroups, DefaultGroups)
{
    // Comparisons with NaN are false, so a word whose end is NaN must not close a group through
    // the span limit.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    using R = QList<std::pair<qint64, qint64>>;
    // In the case above 1.0, adding the third word would stretch the group from 0 to 1.2, so that
    // word opens a new group. A pause alone is not enough: 0.45 between 0.1 and 0.55 keeps one
    // group, because the whole span is just 0.6. A single word of 9 seconds still forms a group,
    // as a group cannot be split below one word.
    const struct {
        const char *name;
        QList<CaptionWordModel> words;
        R groups;
    } cases[] = {
        {"no words", {}, {}},
        {"one long word", words({{0, 9}}), R{{0, 0}}},
        {"span above 1.0", words({{0, 0.3}, {0.3, 0.6}, {0.9, 1.2}}), R{{0, 1}, {2, 2}}},
        {"span above 0.7 with a 0.4 gap", words({{0, 0.5}, {0.9, 1.0}}), R{{0, 0}, {1, 1}}},
        {"span above 0.7, small gap", words({{0, 0.5}, {0.6, 0.75}}), R{{0, 1}}},
        {"short span, gap not above 0.4", words({{0, 0.3}, {0.5, 0.6}}), R{{0, 1}}},
        {"gap after a short group", words({{0, 0.1}, {0.55, 0.6}}), R{{0, 1}}},
        {"NaN end closes nothing by span", words({{0, nan}, {0.1, 0.2}}), R{{0, 1}}},
        {"the 0.4 rule still works around NaN", words({{0, 0.5}, {1.0, nan}}), R{{0, 0}, {1, 1}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ranges(CaptionRenderGroupModel::defaultGroups(c.words)), c.groups);
    }
}

TEST(CaptionRenderGroups, ClampingAndDecodeRepair)
{
    const QUuid id = QUuid::createUuid();
    const CaptionRenderGroupModel wide{id, -3, 99, CaptionRenderGroupAlignment::left};
    // With five words the valid indices are 0 to 4, so -3 rises to 0 and 99 falls to 4, while id
    // and alignment are kept.
    EXPECT_EQ(wide.clamped(5), (CaptionRenderGroupModel{id, 0, 4, CaptionRenderGroupAlignment::left}));
    // An end before the start is raised to the start, which leaves a group of one word.
    EXPECT_EQ((CaptionRenderGroupModel{id, 2, 1, CaptionRenderGroupAlignment::right}).clamped(5)->endWordIndex, 2);
    // A start past the last index has no word to fall back on, so the group is dropped instead of
    // being moved onto word 4.
    EXPECT_EQ((CaptionRenderGroupModel{id, 5, 6, CaptionRenderGroupAlignment::right}).clamped(5), std::nullopt);
    EXPECT_TRUE(sanitizeCaptionRenderGroups({wide}, 0).isEmpty());

    // The one group starts at index 3 while the transcript has a single word, so decoding has to
    // discard it.
    nlohmann::json json = nlohmann::json::parse(R"({"provider":"eleven_labs","words":[{"text":"a","start":0,"end":0.2,"speaker":null}],
        "renderGroups":[{"id":"0A0B0C0D-0000-4000-8000-000000000001","startWordIndex":3,"endWordIndex":4,"alignment":"left"}]})");
    const auto past = coding::decodeValue<CaptionTranscriptModel>(json);
    // A list that was present but lost its groups stays empty in the model; the fallback to
    // default groups happens when the effective groups are asked for.
    EXPECT_TRUE(past.renderGroups.isEmpty());
    EXPECT_EQ(ranges(past.effectiveRenderGroups(past.words)), (QList<std::pair<qint64, qint64>>{{0, 0}}));
    EXPECT_FALSE(past.words.first().speaker.has_value());

    // Without the key, decoding itself fills in the default groups, unlike the case above where
    // the key was there.
    json.erase("renderGroups");
    const auto defaults = coding::decodeValue<CaptionTranscriptModel>(json);
    ASSERT_EQ(defaults.renderGroups.size(), 1);
    // Equality includes the group ids, so this holds because the groups are written out and read
    // back rather than generated a second time.
    EXPECT_EQ(coding::decodeValue<CaptionTranscriptModel>(coding::encodeValue(defaults)), defaults) << "ids kept once written";

    // The document decoded without error just before, so the provider is the sole reason for the
    // exception.
    json["provider"] = "Unknown";
    EXPECT_THROW(coding::decodeValue<CaptionTranscriptModel>(json), coding::DecodingError);

    CaptionTranscriptModel empty;
    const nlohmann::json written = coding::encodeValue(empty);
    // The words key is written even for an empty list, whereas empty groups and effects leave no
    // key behind.
    EXPECT_TRUE(written.contains("words"));
    EXPECT_FALSE(written.contains("renderGroups"));
    EXPECT_FALSE(written.contains("effects"));
}

TEST(CaptionTranscript, TextLookupAndDictionaries)
{
    CaptionTranscriptModel transcript;
    transcript.words = words({{0, 1}, {1, 2}});
    EXPECT_EQ(transcript.fullText(), QStringLiteral("w0 w1"));
    // Time 1 is both the end of word 0 and the start of word 1. The end counts as inside and the
    // earlier word wins.
    EXPECT_EQ(transcript.wordIndex(1), 0);
    EXPECT_EQ(transcript.wordIndex(3), std::nullopt);
    EXPECT_EQ(CaptionTranscriptModel{}.fullText(), QString());

    // A colour that is set but empty is treated differently by the two types: the preset still
    // writes its key, the effect group leaves it out.
    EXPECT_TRUE((CaptionEffectPreset{QStringLiteral("pop"), QString()}).yamlDictionary().contains("on_change_color"));
    EXPECT_FALSE((CaptionEffectGroupModel{QUuid::createUuid(), std::nullopt, QStringLiteral("pop"), QString()})
                     .yamlDictionary()
                     .contains("on_change_color"));

    SegmentModel caption;
    caption.type = AssetModelType::caption;
    caption.trackName = QStringLiteral("caption");
    // The transcript has no render groups of its own, yet the step must list a centred one, so
    // groups are derived from the words on the way.
    caption.caption = CaptionTranscriptModel::make(transcript, false);
    const QVariantMap step = caption.yamlStepDictionary(AssetModelType::caption, false, {});
    EXPECT_EQ(step.value("text"), QStringLiteral("w0 w1"));
    EXPECT_EQ(step.value("words").toList().size(), 2);
    EXPECT_EQ(step.value("render_groups").toList().first().toMap().value("alignment"), QStringLiteral("center"));
}

} // namespace

namespace {

// Two values built alike are one entry of a set and hash alike; a value that differs only in its
// last field is a second entry.
template <class T>
void expectHashedByValue(const T &value, const T &differing)
{
    const T copy = value;
    EXPECT_EQ(qHash(value, 17), qHash(copy, 17));
    // The two equal values collapse into one entry only if equality and hash agree. The later size
    // of 2 rests on equality, so a chance hash collision would not break it.
    QSet<T> set{value, copy};
    EXPECT_EQ(set.size(), 1);
    set.insert(differing);
    EXPECT_EQ(set.size(), 2);
    EXPECT_TRUE(set.contains(T(differing)));
}

} // namespace

TEST(CaptionHashing, EveryRecordCanKeyASetAndEnumerationsHashTheirRawText)
{
    // One id is shared by both values of a pair, since a fresh id on each side would make them
    // differ in more than the field under test.
    const QUuid id = QUuid::createUuid();
    {
        SCOPED_TRACE("word");
        expectHashedByValue(CaptionWordModel{QStringLiteral("hi"), 0, 0.5, 2, std::nullopt},
                            CaptionWordModel{QStringLiteral("hi"), 0, 0.5, 2, 0.9});
        // -0 equals 0, so it hashes alike.
        EXPECT_EQ(qHash(CaptionWordModel{QStringLiteral("a"), -0.0, 1, {}, {}}),
                  qHash(CaptionWordModel{QStringLiteral("a"), 0.0, 1, {}, {}}));
    }
    {
        SCOPED_TRACE("render group");
        expectHashedByValue(CaptionRenderGroupModel{id, 0, 2, CaptionRenderGroupAlignment::left},
                            CaptionRenderGroupModel{id, 0, 2, CaptionRenderGroupAlignment::right});
    }
    {
        SCOPED_TRACE("effect preset");
        // An absent colour and a present but empty one are different values.
        expectHashedByValue(CaptionEffectPreset{QStringLiteral("pop"), std::nullopt},
                            CaptionEffectPreset{QStringLiteral("pop"), QString()});
    }
    {
        SCOPED_TRACE("effect style");
        CaptionEffectStyleModel style;
        style.fontName = QStringLiteral("Inter");
        CaptionEffectStyleModel other = style;
        other.opacity = 0.5;
        expectHashedByValue(style, other);
    }
    {
        SCOPED_TRACE("effect group");
        expectHashedByValue(CaptionEffectGroupModel{id, QStringLiteral("g"), QStringLiteral("pop"), std::nullopt},
                            CaptionEffectGroupModel{id, QStringLiteral("g"), QStringLiteral("pop"), QStringLiteral("#fff")});
    }
    {
        SCOPED_TRACE("transcript");
        CaptionTranscriptModel transcript;
        transcript.words = words({{0, 0.5}});
        transcript.renderGroups = {{id, 0, 0, CaptionRenderGroupAlignment::center}};
        CaptionTranscriptModel other = transcript;
        other.effects = {{QStringLiteral("pop"), std::nullopt}};
        expectHashedByValue(transcript, other);
    }
    // The hash follows the coded text, not the enumerator's spelling: elevenLabs hashes as
    // eleven_labs. Both sides need the same seed to be comparable.
    EXPECT_EQ(qHash(CaptionTranscriptionModelProvider::elevenLabs, 5), qHash(QStringLiteral("eleven_labs"), 5));
    EXPECT_EQ(qHash(CaptionRenderGroupAlignment::center, 5), qHash(QStringLiteral("center"), 5));
    EXPECT_EQ(qHash(CaptionAnimationEasing::easeInOut, 5), qHash(QStringLiteral("easeInOut"), 5));
    EXPECT_EQ(qHash(SegmentTextAlignment::right, 5), qHash(QStringLiteral("right"), 5));
}
