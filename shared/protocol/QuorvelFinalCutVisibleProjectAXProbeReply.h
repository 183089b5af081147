/*
 * Holds the result of one look at Final Cut's visible project, with a text form for its confidence
 * level. The codec visits the record through code(), which requires the verdict fields and leaves
 * out the details a probe did not find. The StringEnum specialization below the record supplies
 * the texts for confidence and must be seen before a codec for the record is instantiated.
 */
#pragma once

#include "platform/foundation/Coding.h"

#include <QString>

#include <optional>

namespace quorvel {

// The answer of one visible-project Accessibility probe, also the probe coordinator's reply
// when it sheds a request.
struct QuorvelFinalCutVisibleProjectAXProbeReply {
    enum class Confidence {
        unavailable,
        permissionMissing,
        finalCutNotRunning,
        noVisibleTimeline,
        titleOnly,
        titleAndDuration,
        titleAndTimeline,
        titleTimelineAndDuration,
    };

    // A default-built reply reads as a failure: no success, no permission, Final Cut not running
    // and confidence unavailable. Code reporting a success has to set each of these.
    bool success = false;
    QString statusText;
    bool accessibilityTrusted = false;
    bool finalCutRunning = false;
    std::optional<QString> projectTitle;
    std::optional<QString> projectInfoText;
    // Absent means no duration, which differs from a duration of 0 seconds. The text it would come
    // from travels separately in projectInfoText, so the text can be present without a number.
    std::optional<double> parsedDurationSeconds;
    bool timelineAreaPresent = false;
    std::optional<QString> sourceWindow;
    std::optional<QString> projectButtonIdentifier;
    std::optional<QString> projectButtonPath;
    std::optional<QString> projectInfoIdentifier;
    std::optional<QString> projectInfoPath;
    qint64 probeVersion = 0;
    // Not derived from the fields above. A probe that sets titleAndDuration has to fill
    // projectTitle and parsedDurationSeconds itself for the reply to agree with its level.
    Confidence confidence = Confidence::unavailable;

    template <class C> void code(C &c)
    {
        c.required("success", success);
        c.required("statusText", statusText);
        c.required("accessibilityTrusted", accessibilityTrusted);
        c.required("finalCutRunning", finalCutRunning);
        c.optional("projectTitle", projectTitle);
        c.optional("projectInfoText", projectInfoText);
        c.optional("parsedDurationSeconds", parsedDurationSeconds);
        c.required("timelineAreaPresent", timelineAreaPresent);
        c.optional("sourceWindow", sourceWindow);
        c.optional("projectButtonIdentifier", projectButtonIdentifier);
        c.optional("projectButtonPath", projectButtonPath);
        c.optional("projectInfoIdentifier", projectInfoIdentifier);
        c.optional("projectInfoPath", projectInfoPath);
        c.required("probeVersion", probeVersion);
        c.required("confidence", confidence);
    }
    bool operator==(const QuorvelFinalCutVisibleProjectAXProbeReply &) const = default;
};

} // namespace quorvel

template <> struct quorvel::coding::StringEnum<quorvel::QuorvelFinalCutVisibleProjectAXProbeReply::Confidence> {
    using Confidence = quorvel::QuorvelFinalCutVisibleProjectAXProbeReply::Confidence;
    static constexpr const char *typeName = "Confidence";
    // The wire texts use underscores, unlike the enumerator names: permissionMissing travels as
    // "permission_missing". The text therefore cannot be built from the name, and a new level
    // needs its own row.
    static constexpr std::pair<Confidence, const char *> cases[] = {
        {Confidence::unavailable, "unavailable"},
        {Confidence::permissionMissing, "permission_missing"},
        {Confidence::finalCutNotRunning, "final_cut_not_running"},
        {Confidence::noVisibleTimeline, "no_visible_timeline"},
        {Confidence::titleOnly, "title_only"},
        {Confidence::titleAndDuration, "title_and_duration"},
        {Confidence::titleAndTimeline, "title_and_timeline"},
        {Confidence::titleTimelineAndDuration, "title_timeline_and_duration"},
    };
};
