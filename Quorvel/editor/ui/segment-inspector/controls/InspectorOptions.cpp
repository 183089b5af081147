/*
 * Supplies the choices for the inspector's pickers. The fixed lists are function-local statics,
 * built on the first call and handed out by reference, so callers share one copy. Transition
 * labels are derived from the raw names, while the fit mode and caption effect labels are spelled
 * out. transitionPickerOptions() returns its list by value, because the content depends on the
 * name passed in.
 */
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorOptions.h"

namespace quorvel::InspectorOptions {

namespace {

QList<TransitionOption> transitionList(std::initializer_list<const char *> names)
{
    QList<TransitionOption> options;
    for (const char *name : names) {
        const QString raw = QString::fromLatin1(name);
        // The label is the name with its underscore as a blank and the word after it capitalised.
        QStringList words = raw.split(QLatin1Char('_'));
        // "Pull_in" becomes "Pull In", while the raw name stays as it is for comparing. A name
        // must not start or end with an underscore or hold two in a row: that gives an empty word,
        // which has no word[0].
        for (QString &word : words)
            word[0] = word[0].toUpper();
        options.append({raw, words.join(QLatin1Char(' '))});
    }
    return options;
}

} // namespace

const QList<FitModeOption> &fitModeOptions()
{
    static const QList<FitModeOption> options{{VideoFitMode::fill, QStringLiteral("Fill")},
                                              {VideoFitMode::fit, QStringLiteral("Fit")},
                                              {VideoFitMode::stretch, QStringLiteral("Stretch")}};
    return options;
}

const QList<TransitionOption> &standardTransitionOptions()
{
    static const QList<TransitionOption> options = transitionList(
        {"Dissolve",     "Black_Fade",  "Pull_in",    "Pull_out",      "Wipe_left",  "Wipe_right", "Wipe_up",
         "Wipe_down",    "Slide_left",  "Slide_right", "Slide_up",     "Slide_down", "Iris_open",  "Iris_close",
         "Zoom_blur",    "Glitch",      "White_flash", "Push_left",    "Push_right", "Push_up",    "Push_down",
         "Blur_dissolve", "Pixelate",   "Spin",       "Swirl",         "Clock_wipe", "Blinds",     "Luma_fade",
         "Film_burn"});
    return options;
}

const QList<TransitionOption> &furtherTransitionOptions()
{
    static const QList<TransitionOption> options = transitionList({"Diamond_wipe", "Bounce_zoom", "Disintegrate"});
    return options;
}

QList<TransitionOption> transitionPickerOptions(const QString &currentName)
{
    // A copy, so the append below leaves the shared standard list as it was.
    QList<TransitionOption> options = standardTransitionOptions();
    for (const TransitionOption &option : options)
        if (option.name == currentName)
            return options;
    // "Diamond_wipe" gives 30 entries; a name in neither list gives the plain 29, with no entry
    // for the current one.
    for (const TransitionOption &option : furtherTransitionOptions())
        if (option.name == currentName)
            options.append(option);
    return options;
}

const QList<CaptionEffectPresetOption> &captionEffectPresetOptions()
{
    static const QList<CaptionEffectPresetOption> options{
        {QStringLiteral("karaoke_highlight"), QStringLiteral("Karaoke Highlight")},
        {QStringLiteral("pulse_on_hit"), QStringLiteral("Pulse on Hit")},
        {QStringLiteral("ghost_in"), QStringLiteral("Ghost In")},
        {QStringLiteral("ghost_out"), QStringLiteral("Ghost Out")}};
    return options;
}

const QStringList &fontNames()
{
    static const QStringList names = SegmentModel::availableFontNames();
    return names;
}

} // namespace quorvel::InspectorOptions
