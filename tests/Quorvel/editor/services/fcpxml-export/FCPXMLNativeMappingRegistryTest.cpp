/*
 * Checks the tables that translate transitions and video filters to Final Cut effects and back.
 * Forward, a transition name or a list of filters gives mappings with an effect, parameters and
 * sometimes a warning; in reverse, an effect uid, a display name and parameter values give a
 * transition name or filters. Forward parameters are triples of name, key and value, while the
 * reverse functions take a map from name to value. The expected values are exact strings going out
 * and numbers with a small tolerance coming back.
 */
#include "Quorvel/editor/services/fcpxml-export/FCPXMLNativeMappingRegistry.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::FCPXMLNativeMappingRegistry;
using Type = VideoFilterModel::FilterType;

namespace {

// wipeUID is also compared with the forward mapping of a wipe; the others serve as input to the
// reverse lookups.
const QString crossZoomUID = QStringLiteral("FxPlug:662A1077-43A0-4340-BBA9-5580BA4C729C");
const QString fadeToColorUID = QStringLiteral("FxPlug:F779C565-486D-4633-8035-0374B4DB8F5C");
const QString slidePushUID = QStringLiteral("FxPlug:6AAB0D54-FCD8-4EBD-A62D-D352A5ED1648");
const QString wipeUID = QStringLiteral("FxPlug:857E2FBA-98DB-411B-A88C-CE6ABC1F65D8");
const QString clockUID = QStringLiteral("FxPlug:B2C3F87B-2A21-4E13-8173-46ED4FEBC57A");
const QString colorUID = QStringLiteral("FxPlug:7E2022A5-202B-4EEB-A311-AC2B585D01B0");
const QString sharpenUID = QStringLiteral(".../Effects.localized/Blur.localized/Sharpen.localized/Sharpen.moef");
const QString vignetteUID = QStringLiteral(".../Effects.localized/Stylize.localized/Vignette.localized/Vignette.moef");

// The second value is optional and its absence matters: a contrast of 1 with a second value is
// exported, without one it is left out as neutral.
VideoFilterModel filter(Type type, double value, std::optional<double> secondary = std::nullopt)
{
    return {type, value, secondary};
}

// The (name, value) pairs of a mapping's parameters after "Control Range".
QList<std::pair<QString, QString>> values(const VideoFilterMapping &mapping)
{
    QList<std::pair<QString, QString>> result;
    for (const Parameter &parameter : mapping.parameters) {
        // Skipped by name, wherever it stands, because the colour test checks that parameter on
        // its own.
        if (parameter.name != u"Control Range")
            result.append({parameter.name, parameter.value});
    }
    return result;
}

} // namespace

TEST(FCPXMLNativeMappingRegistry, TransitionTable)
{
    // Case, hyphens and underscores do not count, so different spellings of a name reach the same
    // table entry.
    EXPECT_EQ(normalizedTransitionName(QStringLiteral("WIPE-LEFT")), QStringLiteral("wipeleft"));
    EXPECT_EQ(normalizedTransitionName(QStringLiteral("Wipe_left")), QStringLiteral("wipeleft"));

    const auto left = transitionMapping(QStringLiteral("Wipe_left"));
    ASSERT_TRUE(left);
    // The Final Cut name runs opposite to the Quorvel one: Wipe_left becomes "Wipe Right" with
    // direction 2, and Wipe_right gets direction 0. Evening out the names would turn the wipes
    // around.
    EXPECT_EQ(left->fcpName, QStringLiteral("Wipe Right"));
    EXPECT_EQ(left->parameters, (QList<Parameter>{{"Direction", "13", "2"}}));
    EXPECT_EQ(left->effect->uid, wipeUID);
    EXPECT_EQ(left->warning, std::nullopt);
    EXPECT_EQ(transitionMapping(QStringLiteral("Wipe_right"))->parameters, (QList<Parameter>{{"Direction", "13", "0"}}));

    const auto dissolve = transitionMapping(QStringLiteral("CROSS-DISSOLVE"));
    ASSERT_TRUE(dissolve);
    // The mapping keeps the caller's spelling, not the normalized name.
    EXPECT_EQ(dissolve->quorvelName, QStringLiteral("CROSS-DISSOLVE"));
    EXPECT_EQ(dissolve->parameters.size(), 4);
    EXPECT_EQ(dissolve->effect->id, QStringLiteral("fx-transition-cross-dissolve"));
    EXPECT_EQ(transitionMapping(QStringLiteral("Fade to black"))->fcpName, QStringLiteral("Fade to Black"));
    EXPECT_EQ(transitionMapping(QStringLiteral("Push_up"))->parameters, (QList<Parameter>{{"Direction", "4", "1"}, {"Mode", "5", "2"}}));

    // Both flashes export the same parameters and differ in their warnings, so going back from the
    // parameters alone cannot tell them apart.
    const auto flash = transitionMapping(QStringLiteral("White_flash"));
    const auto colorFlash = transitionMapping(QStringLiteral("Color_flash"));
    EXPECT_EQ(flash->parameters, colorFlash->parameters);
    EXPECT_EQ(flash->fcpName, QStringLiteral("Fade to White"));
    EXPECT_TRUE(flash->warning->contains("flash curve"));
    EXPECT_TRUE(colorFlash->warning->startsWith("best-effort"));

    // Names with no counterpart, empty names and names made up of punctuation give nullopt instead
    // of a nearest match.
    for (const char *unmapped : {"Glitch", "Blinds", "Luma_fade", "Disintegrate", "Morph", "", "--- !!"})
        EXPECT_EQ(transitionMapping(QString::fromLatin1(unmapped)), std::nullopt) << unmapped;
    // Adds 1 for a name with a mapping and 0 for one without, so the total has to be updated
    // whenever a transition gains or loses its mapping.
    int mapped = 0;
    for (const QString &name : allTransitionNames())
        mapped += transitionMapping(name).has_value();
    EXPECT_EQ(mapped, 31);
}

TEST(FCPXMLNativeMappingRegistry, ReverseTransitionLookup)
{
    const std::optional<QString> none;
    // The uid and the name pick the candidates, then matching parameters rank them and the earlier
    // table entry wins a tie. For the slide and push effect, direction 0 alone fits both
    // Slide_left and Push_left, so Slide_left wins; adding mode 2 gives Push_left the better
    // score. A name can outweigh a uid, as "Cross Dissolve" does beside the wipe's uid. Parameters
    // with neither uid nor name find nothing.
    const struct {
        const char *label;
        std::optional<QString> uid;
        std::optional<QString> name;
        QMap<QString, QString> parameters;
        std::optional<QString> result;
    } cases[] = {
        {"first of several by name", crossZoomUID, QStringLiteral("Cross Zoom"), {}, QStringLiteral("Pull_in")},
        {"name alone, any case", none, QStringLiteral("fade to white"), {}, QStringLiteral("White_flash")},
        {"parameters decide", fadeToColorUID, QStringLiteral("Fade to Color"), {{"Color", "0,0,0"}}, QStringLiteral("Black_Fade")},
        {"push by two parameters", slidePushUID, none, {{"Direction", "0"}, {"Mode", "2"}}, QStringLiteral("Push_left")},
        {"equal scores: earlier wins", slidePushUID, none, {{"Direction", "0"}}, QStringLiteral("Slide_left")},
        {"a name beside an effect", wipeUID, QStringLiteral("Cross Dissolve"), {}, QStringLiteral("Dissolve")},
        {"single candidate", clockUID, none, {}, QStringLiteral("Clock_wipe")},
        {"single candidate by both", clockUID, QStringLiteral("Clock"), {}, QStringLiteral("Clock_wipe")},
        {"nothing given", none, none, {{"Direction", "0"}}, std::nullopt},
        {"unknown effect and name", QStringLiteral("FxPlug:unknown"), QStringLiteral("Star Wipe"), {}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(quorvelTransitionName(c.uid, c.name, c.parameters), c.result) << c.label;
}

TEST(FCPXMLNativeMappingRegistry, FiltersToFinalCutEffects)
{
    // Scales differ by filter and direction, and results are limited. Contrast 1.5 gives (1.5 - 1)
    // * 100 = 50, but 0.5 gives -0.5 * 225 = -112.5, and 0 stops at -150 instead of -225.
    // Saturation 1.2 gives 0.2 * 300 = 60, and 3 stops at 200. Darkening goes to Exposure at 75
    // per unit, so -0.4 is -30 and -3 stops at -75. Temperature 0.5 is 0.5 * 15 = 7.5, spread over
    // three tonal ranges. With repeats, brightness takes the last value and temperature the first.
    const struct {
        const char *label;
        QList<VideoFilterModel> filters;
        QList<std::pair<QString, QString>> parameters;
    } colour[] = {
        {"brightness up", {filter(Type::brightness, 0.5)}, {{"Brightness", "200"}}},
        {"brightness down", {filter(Type::brightness, -0.4)}, {{"Exposure", "-30"}}},
        {"brightness far down", {filter(Type::brightness, -3)}, {{"Exposure", "-75"}}},
        {"contrast 1.5", {filter(Type::contrast, 1.5)}, {{"Contrast", "50"}}},
        {"contrast 0.5", {filter(Type::contrast, 0.5)}, {{"Contrast", "-112.5"}}},
        {"contrast 0", {filter(Type::contrast, 0)}, {{"Contrast", "-150"}}},
        {"contrast 5", {filter(Type::contrast, 5)}, {{"Contrast", "100"}}},
        {"contrast with a second value", {filter(Type::contrast, 1, 0.3)}, {{"Contrast", "0"}}},
        {"saturation 1.2", {filter(Type::saturation, 1.2)}, {{"Saturation", "60"}}},
        {"saturation 0", {filter(Type::saturation, 0)}, {{"Saturation", "-100"}}},
        {"saturation 3", {filter(Type::saturation, 3)}, {{"Saturation", "200"}}},
        {"temperature", {filter(Type::temperature, 0.5)}, {{"Highlights Warmth", "7.5"}, {"Midtones Warmth", "7.5"}, {"Shadows Warmth", "7.5"}}},
        {"tint", {filter(Type::tint, -0.5)}, {{"Highlights Tint", "-22.5"}, {"Midtones Tint", "-22.5"}, {"Shadows Tint", "-22.5"}}},
        {"highlights and shadows", {filter(Type::highlights, -0.1), filter(Type::shadows, 0.5)}, {{"Highlights", "-30"}, {"Shadows", "33.5"}}},
        {"last brightness counts", {filter(Type::brightness, 0.1), filter(Type::brightness, 0.2)}, {{"Brightness", "114"}}},
        {"first temperature counts", {filter(Type::temperature, 0.1), filter(Type::temperature, 0.2)},
         {{"Highlights Warmth", "1.5"}, {"Midtones Warmth", "1.5"}, {"Shadows Warmth", "1.5"}}},
    };
    for (const auto &c : colour) {
        const auto mappings = videoFilterMappings(c.filters);
        // Colour filters share one effect, so the row with highlights and shadows must also give a
        // single mapping.
        ASSERT_EQ(mappings.size(), 1) << c.label;
        EXPECT_EQ(mappings[0].fcpName, QStringLiteral("Color Adjustments"));
        EXPECT_EQ(mappings[0].parameters.first(), (Parameter{"Control Range", "19", "0 (SDR)"}));
        EXPECT_EQ(mappings[0].data.size(), 1);
        // Checks the length of the attached data, not its content.
        EXPECT_EQ(mappings[0].data[0].value.size(), 388);
        EXPECT_EQ(values(mappings[0]), c.parameters) << c.label;
    }

    // A contrast of 1 changes nothing, and a vignette of strength 0 is neutral even with a size
    // given, so no effect is written for either.
    EXPECT_TRUE(videoFilterMappings({filter(Type::contrast, 1), filter(Type::vignette, 0, 0.6)}).isEmpty()) << "neutral filters";
    // Sharpen is 0.075 per unit up to 0.15, so 3 does not reach 0.225. Blur 4 gives 0.1875, and 10
    // stops at 0.375. A vignette without a second value gets size 1.5; the two rows with one fit
    // (1 + s) / 1.2, so 0.2 gives 1 and 0.05 gives 0.875.
    const struct {
        VideoFilterModel filter;
        QList<std::pair<QString, QString>> parameters;
    } single[] = {
        {filter(Type::sharpen, 1), {{"Amount", "0.075"}}},
        {filter(Type::sharpen, 3), {{"Amount", "0.15"}}},
        {filter(Type::blur, 4), {{"Amount", "0.1875"}}},
        {filter(Type::blur, 10), {{"Amount", "0.375"}}},
        {filter(Type::vignette, 0.5), {{"Strength", "0.8"}, {"Size", "1.5"}}},
        {filter(Type::vignette, 0.5, 0.2), {{"Strength", "0.8"}, {"Size", "1"}}},
        {filter(Type::vignette, 0.5, 0.05), {{"Strength", "0.8"}, {"Size", "0.875"}}},
    };
    for (const auto &c : single) {
        const auto mappings = videoFilterMappings({c.filter});
        ASSERT_EQ(mappings.size(), 1);
        EXPECT_TRUE(mappings[0].data.isEmpty());
        EXPECT_EQ(values(mappings[0]), c.parameters) << VideoFilterModel::rawValue(c.filter.type).toStdString() << c.filter.value;
    }

    // The filters go in as vignette, sharpen, brightness and must come out with colour first, then
    // sharpen, then vignette, so the input order does not carry over.
    const auto three = videoFilterMappings({filter(Type::vignette, 0.3), filter(Type::sharpen, 2), filter(Type::brightness, 0.2)});
    ASSERT_EQ(three.size(), 3);
    EXPECT_EQ(three[0].quorvelNames, QStringList{"brightness"});
    EXPECT_EQ(values(three[0]), (QList<std::pair<QString, QString>>{{"Brightness", "114"}}));
    EXPECT_EQ(three[1].fcpName, QStringLiteral("Sharpen"));
    EXPECT_EQ(values(three[1]), (QList<std::pair<QString, QString>>{{"Amount", "0.15"}}));
    EXPECT_EQ(three[2].fcpName, QStringLiteral("Vignette"));
}

TEST(FCPXMLNativeMappingRegistry, FinalCutEffectsBackToFilters)
{
    // Undoes the forward scales: exposure -30 / 75 is brightness -0.4, and contrast -112.5 / 225 +
    // 1 is 0.5. An empty list means a known effect with nothing to apply, while nullopt means an
    // unknown effect. Colour values of zero, and text that is not a plain number, such as "60%" or
    // " 55" with its leading space, yield no filter. Sharpen differs: an amount of 0 is kept as a
    // filter, a missing amount is not.
    const struct {
        const char *label;
        QString uid;
        QMap<QString, QString> parameters;
        std::optional<QList<VideoFilterModel>> filters;
    } cases[] = {
        {"exposure when brightness is zero", colorUID, {{"Brightness", "0"}, {"Exposure", "-30"}}, QList{filter(Type::brightness, -0.4)}},
        {"negative contrast", colorUID, {{"Contrast", "-112.5"}}, QList{filter(Type::contrast, 0.5)}},
        {"all zero", colorUID, {{"Brightness", "0"}, {"Contrast", "0"}, {"Saturation", "0"}}, QList<VideoFilterModel>{}},
        {"not a number", colorUID, {{"Saturation", "60%"}, {"Highlights", " 55"}}, QList<VideoFilterModel>{}},
        {"colour order", colorUID, {{"Shadows", "-15"}, {"Highlights Warmth", "15"}, {"Saturation", "60"}},
         QList{filter(Type::saturation, 1.2), filter(Type::temperature, 1), filter(Type::shadows, -1)}},
        {"vignette by amount", vignetteUID, {{"Amount", "0.8"}}, QList{filter(Type::vignette, 0.5)}},
        {"vignette with size", vignetteUID, {{"Strength", "0.8"}, {"Size", "1"}}, QList{filter(Type::vignette, 0.5, 0.2)}},
        {"sharpen without amount", sharpenUID, {}, QList<VideoFilterModel>{}},
        {"sharpen zero", sharpenUID, {{"Amount", "0"}}, QList{filter(Type::sharpen, 0)}},
        {"unknown effect", QStringLiteral("FxPlug:0000"), {{"Amount", "1"}}, std::nullopt},
    };
    for (const auto &c : cases) {
        const auto filters = videoFilters(c.uid, c.parameters);
        // Stops here on a mismatch, so that the lists are not read when one side is nullopt. The
        // size check further down guards the indexing in the same way.
        ASSERT_EQ(filters.has_value(), c.filters.has_value()) << c.label;
        if (!filters)
            continue;
        ASSERT_EQ(filters->size(), c.filters->size()) << c.label;
        for (qsizetype i = 0; i < filters->size(); ++i) {
            EXPECT_EQ((*filters)[i].type, (*c.filters)[i].type) << c.label;
            // Going back divides by the scale factors, so results such as 1.2 may be off in the
            // last binary digits and are compared with a tolerance.
            EXPECT_NEAR((*filters)[i].value, (*c.filters)[i].value, 1e-12) << c.label;
            EXPECT_EQ((*filters)[i].secondaryValue.has_value(), (*c.filters)[i].secondaryValue.has_value()) << c.label;
            if ((*filters)[i].secondaryValue) {
                EXPECT_NEAR(*(*filters)[i].secondaryValue, *(*c.filters)[i].secondaryValue, 1e-12) << c.label;
            }
        }
    }
}
