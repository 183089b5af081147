/*
 * Turns the story elements and event clips of an export plan into FCPXML nodes, using libxml2.
 * storyElementNode picks a builder by kind; the builder makes a detached element, sets its
 * attributes, appends its children in the order the format expects and hands the node back for the
 * caller to place. Times start as project frames and become text through frameTime, or through
 * sourceFrameTime and clipStartText when they lie inside a resource's media. Attribute values and
 * text pass through xmlSafeText on their way into the tree. The plan is only read, and nothing is
 * kept between calls.
 */
#include "Quorvel/editor/services/fcpxml-export/FCPXMLWriterNodes.h"

#include "Quorvel/editor/services/fcpxml-export/CheckedArithmetic.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLExportOptions.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLPlanConversions.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLSemanticWriter.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLSourceProbe.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLTimeValues.h"
#include "platform/foundation/XmlDocument.h"

#include <algorithm>
#include <cmath>

namespace quorvel::FCPXMLSemanticWriter {

namespace {

using StoryElement = FCPXMLSemanticPlan::StoryElement;
using FCPXMLSemanticPlanning::formatNumber;

// Slack for comparing a scale with 1 and a rotation with 0, so that a scale of 1.0000001 left
// behind by arithmetic still counts as untouched.
constexpr double neutralTolerance = 1e-6;

QString pair(double first, double second)
{
    return formatNumber(first) + QLatin1Char(' ') + formatNumber(second);
}

// For durations and positions on the project's own grid. A position inside a resource's media goes
// through sourceFrameTime instead, since the media's timecode may lie off that grid.
QString frameTime(qint64 frames, const FCPXMLSemanticPlan &plan)
{
    return fcpxmlTimeString(frames, plan.fps);
}

// A time inside a resource's media, in project frames that count from the media's start timecode
// rounded up to the project's grid. The timecode as the media holds it can lie between two
// project frames (29.97 fps with a drop-frame timecode in a 30 fps project); there the time is
// written from it exactly, so that it reads back as the media's own frame. A time before the
// timecode is a clip's own local time (a retimed clip starts at 0) and is written as it is.
QString sourceFrameTime(qint64 frames, const FCPXMLSemanticPlan::Resource *resource, const FCPXMLSemanticPlan &plan)
{
    using namespace FCPXMLFractions;
    // A missing resource gives 0 here, and the next test returns on 0 before it reaches
    // resource->sourceTiming; that order keeps the null pointer from being dereferenced.
    const qint64 gridStart = resource ? FCPXMLSemanticPlanning::timecodeStartFrames(*resource, plan.fps) : 0;
    if (gridStart == 0 || frames < gridStart || !resource->sourceTiming)
        return frameTime(frames, plan);
    const auto &start = resource->sourceTiming->start;
    // The start is in seconds, so multiplying by the frame rate gives its exact place in project
    // frames. A start of 1001/24 s at 30 fps is 1251.25 frames, with a grid start of 1252; frame
    // 1262 is 10 past the grid start and is written as 1261.25 frames.
    const auto exactStart = scaled(start.numerator, std::max<qint64>(plan.fps, 1), start.denominator);
    const auto offset = checked::subtract(frames, gridStart);
    const auto total = exactStart && offset ? sum(*exactStart, whole(*offset)) : std::nullopt;
    return FCPXMLSemanticWriter::sourceTimeString(total, frames, plan.fps);
}

QString curveText(SegmentFadeCurve curve)
{
    // There is no default label, so a compiler can warn when a curve is added to the enum. Linear
    // leaves the switch and shares the final return with any value outside the enum.
    switch (curve) {
    case SegmentFadeCurve::easeIn:
        return QStringLiteral("easeIn");
    case SegmentFadeCurve::easeInOut:
        return QStringLiteral("easeInOut");
    case SegmentFadeCurve::linear:
        break;
    }
    return QStringLiteral("linear");
}

QString alignmentText(SegmentTextAlignment alignment)
{
    switch (alignment) {
    case SegmentTextAlignment::left:
        return QStringLiteral("left");
    case SegmentTextAlignment::right:
        return QStringLiteral("right");
    case SegmentTextAlignment::center:
        break;
    }
    return QStringLiteral("center");
}

void appendParam(xmlNodePtr parent, const QString &name, const QString &key, const QString &value)
{
    xmlNodePtr param = appendElement(parent, "param");
    setAttribute(param, "name", name);
    setAttribute(param, "key", key);
    setAttribute(param, "value", value);
}

// An empty text still leaves an empty note element, because appendText then adds no child.
void appendNote(xmlNodePtr element, const QString &text)
{
    appendText(appendElement(element, "note"), text);
}

// The time is on the clip's local timeline and the value is the place in the media shown at that
// moment. Linear interpolation between two such points means constant speed.
void appendTimePoint(xmlNodePtr timeMap, const QString &time, const QString &value)
{
    xmlNodePtr point = appendElement(timeMap, "timept");
    setAttribute(point, "time", time);
    setAttribute(point, "value", value);
    setAttribute(point, "interp", QStringLiteral("linear"));
}

// The two points of a retimed clip with transition handles: the local timeline starts at S and
// runs O output frames per D source frames, stretched over the handles. None when a value leaves
// the 64-bit range (the plain form is written then).
std::optional<std::pair<QString, QString>> handlePointTimes(const FCPXMLSemanticPlan::TimeMap &map, qint64 fps)
{
    using namespace FCPXMLFractions;
    // Handles are given in source frames and must be stretched by the clip's own speed. With
    // source start 200, 100 source frames played in 50, and handles of 10 and 20, before is 5 and
    // after is 120 * 50 / 100 = 60, so the points lie at 195 and 260. Their values in
    // appendTimeMap are 190 and 320: 130 source frames over 65, still double speed.
    const auto before = scaled(map.incomingHandleFrames, map.outputDurationFrames, map.sourceDurationFrames);
    const auto sourceWithHandle = checked::add(map.sourceDurationFrames, map.outgoingHandleFrames);
    const auto after = sourceWithHandle ? scaled(*sourceWithHandle, map.outputDurationFrames, map.sourceDurationFrames) : std::nullopt;
    const auto first = before ? difference(whole(map.sourceStartFrames), *before) : std::nullopt;
    const auto second = after ? sum(*after, whole(map.sourceStartFrames)) : std::nullopt;
    // The sums stay fractions up to this point because a stretched handle need not be a whole
    // frame: 5 source frames at double speed take 2.5.
    const auto firstText = first ? rationalTimeString(first->numerator, first->denominator, fps) : std::nullopt;
    const auto secondText = second ? rationalTimeString(second->numerator, second->denominator, fps) : std::nullopt;
    if (!firstText || !secondText)
        return std::nullopt;
    return std::pair{*firstText, *secondText};
}

// Decides where a retimed clip's local time begins: at 0 without handles, at the source start with
// them. clipStartFrames asks the same question, so a change here moves the clip's start as well as
// its time map.
bool hasHandles(const FCPXMLSemanticPlan::TimeMap &map)
{
    return map.incomingHandleFrames > 0 || map.outgoingHandleFrames > 0;
}

void appendTimeMap(const FCPXMLSemanticPlan::TimeMap &map, const FCPXMLSemanticPlan::Resource *resource,
                   const FCPXMLSemanticPlan &plan, xmlNodePtr clip)
{
    xmlNodePtr timeMap = appendElement(clip, "timeMap");
    setAttribute(timeMap, "frameSampling", QStringLiteral("floor"));
    setAttribute(timeMap, "preservesPitch", QStringLiteral("1"));
    const qint64 s = map.sourceStartFrames;
    const auto handleTimes = hasHandles(map) ? handlePointTimes(map, plan.fps) : std::nullopt;
    const auto firstValue = checked::subtract(s, map.incomingHandleFrames);
    const auto spanEnd = checked::add(s, map.sourceDurationFrames);
    const auto lastValue = spanEnd ? checked::add(*spanEnd, map.outgoingHandleFrames) : std::nullopt;
    // All values are known before the first point is written, so a map cannot end up with one
    // point of the handle form and one of the plain form.
    if (handleTimes && firstValue && lastValue) {
        appendTimePoint(timeMap, handleTimes->first, sourceFrameTime(*firstValue, resource, plan));
        appendTimePoint(timeMap, handleTimes->second, sourceFrameTime(*lastValue, resource, plan));
        return;
    }
    // Plain form: local time 0 shows the source start, and the end of the output shows the end of
    // the source span. 100 source frames over an output of 50 play at double speed.
    appendTimePoint(timeMap, QStringLiteral("0s"), sourceFrameTime(s, resource, plan));
    appendTimePoint(timeMap, frameTime(map.outputDurationFrames, plan), sourceFrameTime(spanEnd.value_or(s), resource, plan));
}

// Shared by opacity and audio fades; the caller passes the adjust-blend or adjust-volume element.
// Both directions use the envelope's one curve. Only the presence of a duration is tested, so a
// fade of 0 frames is still written, while an absent one gives no element.
void appendFadeParam(const FCPXMLSemanticPlan::FadeEnvelope &fade, const FCPXMLSemanticPlan &plan, xmlNodePtr adjustment)
{
    xmlNodePtr param = appendElement(adjustment, "param");
    setAttribute(param, "name", QStringLiteral("amount"));
    const auto appendFade = [&](const char *name, qint64 frames) {
        xmlNodePtr element = appendElement(param, name);
        setAttribute(element, "type", curveText(fade.curve));
        setAttribute(element, "duration", frameTime(frames, plan));
    };
    if (fade.fadeInDurationFrames)
        appendFade("fadeIn", *fade.fadeInDurationFrames);
    if (fade.fadeOutDurationFrames)
        appendFade("fadeOut", *fade.fadeOutDurationFrames);
}

// Called twice over the same keyframes, once for position and once for scale. Rotation is not
// animated here: the caller writes it as a fixed attribute taken from the story's transform.
void appendKeyframesParam(xmlNodePtr transform, const char *name, const QList<FCPXMLSemanticPlan::TransformKeyframe> &keyframes,
                          bool position, const FCPXMLSemanticPlan &plan)
{
    xmlNodePtr param = appendElement(transform, "param");
    setAttribute(param, "name", QString::fromLatin1(name));
    xmlNodePtr animation = appendElement(param, "keyframeAnimation");
    for (const auto &keyframe : keyframes) {
        const auto &t = keyframe.transform;
        xmlNodePtr element = appendElement(animation, "keyframe");
        setAttribute(element, "time", frameTime(keyframe.timeFrames, plan));
        setAttribute(element, "value", position ? pair(t.positionX, t.positionY) : pair(t.scaleX, t.scaleY));
        setAttribute(element, "curve", QStringLiteral("linear"));
    }
}

// Position is left out of the test on purpose. A title that is moved but neither scaled nor turned
// counts as neutral, because its place is already written by appendBasicTitleParams.
bool isNeutralTitleTransform(const FCPXMLSemanticPlan::Transform &transform)
{
    return std::fabs(transform.scaleX - 1) <= neutralTolerance && std::fabs(transform.scaleY - 1) <= neutralTolerance
           && std::fabs(transform.rotation) <= neutralTolerance;
}

// adjust-crop, adjust-conform, adjust-transform and adjust-blend, each as present. Titles place
// themselves through their Position parameter, so their transform carries only scale and rotation.
void appendVideoAdjustments(const StoryElement &story, const FCPXMLSemanticPlan &plan, xmlNodePtr clip, bool keyframed)
{
    // The FCPXML DTD fixes the order of these children (crop, conform, transform, blend), so the
    // blocks below cannot be swapped freely.
    if (story.crop) {
        xmlNodePtr crop = appendElement(clip, "adjust-crop");
        setAttribute(crop, "mode", QStringLiteral("crop"));
        xmlNodePtr rect = appendElement(crop, "crop-rect");
        setAttribute(rect, "left", formatNumber(story.crop->left));
        setAttribute(rect, "top", formatNumber(story.crop->top));
        setAttribute(rect, "right", formatNumber(story.crop->right));
        setAttribute(rect, "bottom", formatNumber(story.crop->bottom));
    }
    if (story.conformMode)
        setAttribute(appendElement(clip, "adjust-conform"), "type", *story.conformMode);
    if (story.transform) {
        const auto &t = *story.transform;
        // With keyframes, position and scale move into animated params and only the rotation stays
        // an attribute. Titles pass keyframed as false, so keyframes on a title are not written.
        if (keyframed && story.transformKeyframes) {
            xmlNodePtr transform = appendElement(clip, "adjust-transform");
            setAttribute(transform, "rotation", formatNumber(t.rotation));
            appendKeyframesParam(transform, "position", story.transformKeyframes->keyframes, true, plan);
            appendKeyframesParam(transform, "scale", story.transformKeyframes->keyframes, false, plan);
        } else if (keyframed || !isNeutralTitleTransform(t)) {
            // Clips get this element even when the transform is neutral; titles get it only when
            // scale or rotation differs from the default.
            xmlNodePtr transform = appendElement(clip, "adjust-transform");
            // A title's position is held at "0 0" here because its Position parameter already
            // places it; writing it again would shift the title twice.
            setAttribute(transform, "position", keyframed ? pair(t.positionX, t.positionY) : QStringLiteral("0 0"));
            setAttribute(transform, "scale", pair(t.scaleX, t.scaleY));
            setAttribute(transform, "rotation", formatNumber(t.rotation));
        }
    }
    // The fixed amount and the fade share one adjust-blend element, which is written when either
    // is present.
    if (story.opacity || story.opacityFade) {
        xmlNodePtr blend = appendElement(clip, "adjust-blend");
        if (story.opacity)
            setAttribute(blend, "amount", formatNumber(*story.opacity));
        if (story.opacityFade)
            appendFadeParam(*story.opacityFade, plan, blend);
    }
}

void appendVolumeAdjustment(const StoryElement &story, const FCPXMLSemanticPlan &plan, xmlNodePtr clip)
{
    if (!story.volume && !story.audioFade)
        return;
    xmlNodePtr volume = appendElement(clip, "adjust-volume");
    // The volume is a linear gain and the attribute wants decibels: 1 gives 0dB, 0.5 about -6.02dB
    // and 0.1 gives -20dB. The logarithm of 0 is minus infinity and that of a negative gain is
    // undefined, so both are written as -96dB.
    if (story.volume)
        setAttribute(volume, "amount",
                     *story.volume <= 0 ? QStringLiteral("-96dB") : formatNumber(20 * std::log10(*story.volume)) + QStringLiteral("dB"));
    if (story.audioFade)
        appendFadeParam(*story.audioFade, plan, volume);
}

// The text of a title or caption and, beside it, the style it refers to.
void appendTextAndStyle(const StoryElement &story, xmlNodePtr element, double scale)
{
    xmlNodePtr text = appendElement(element, "text");
    if (!story.textStyle) {
        appendText(text, story.text.value_or(QString()));
        return;
    }
    // The run refers to the definition by this id, so both must use the same string. It is derived
    // from the story's id, which therefore has to be unique in the document for the style id to be
    // unique too.
    const QString styleID = story.id + QStringLiteral("-style");
    xmlNodePtr run = appendElement(text, "text-style");
    setAttribute(run, "ref", styleID);
    appendText(run, story.text.value_or(QString()));
    const auto &style = *story.textStyle;
    xmlNodePtr definition = appendElement(element, "text-style-def");
    setAttribute(definition, "id", styleID);
    xmlNodePtr look = appendElement(definition, "text-style");
    setAttribute(look, "font", style.fontName);
    // Titles pass a scale that brings sizes to a 1080-line frame: with a plan height of 2160 it is
    // 0.5, so 96 is written as 48. Captions pass 1 and keep their size.
    setAttribute(look, "fontSize", formatNumber(style.fontSize * scale));
    setAttribute(look, "fontColor", style.fontColor);
    setAttribute(look, "alignment", alignmentText(style.alignment));
    if (style.strokeColor)
        setAttribute(look, "strokeColor", *style.strokeColor);
    // The sign is forced negative whatever the plan holds, so 2 and -2 both give -2 at scale 1. In
    // Apple's text attributes a negative width strokes and fills the letters, while a positive one
    // draws only the outline.
    if (style.strokeWidth)
        setAttribute(look, "strokeWidth", formatNumber(-std::fabs(*style.strokeWidth * scale)));
}

// The Alignment parameter wants an index with its label, not the plain word that alignmentText
// gives for the style. A title without a text style is centred.
QString basicTitleAlignment(const StoryElement &story)
{
    switch (story.textStyle ? story.textStyle->alignment : SegmentTextAlignment::center) {
    case SegmentTextAlignment::left:
        return QStringLiteral("0 (Left)");
    case SegmentTextAlignment::right:
        return QStringLiteral("2 (Right)");
    case SegmentTextAlignment::center:
        break;
    }
    return QStringLiteral("1 (Center)");
}

// This is where a title's position reaches the document; without a transform it is "0 0". In the
// DTD a title's params come before its text, so titleElement calls this first.
void appendBasicTitleParams(const StoryElement &story, xmlNodePtr title)
{
    const QString position = story.transform ? pair(story.transform->positionX, story.transform->positionY) : QStringLiteral("0 0");
    appendParam(title, QStringLiteral("Position"), QStringLiteral("9999/999166631/999166633/1/100/101"), position);
    appendParam(title, QStringLiteral("Flatten"), QStringLiteral("9999/999166631/999166633/2/351"), QStringLiteral("1"));
    appendParam(title, QStringLiteral("Alignment"), QStringLiteral("9999/999166631/999166633/2/354/999169573/401"),
                basicTitleAlignment(story));
}

// A still is tested first, so it gets its image format even if it also has a source format. The
// suffixed ids must match the format elements the document declares. An unknown resource, or one
// with neither, falls back to "r1".
QString eventClipFormatID(const QString &resourceID, const FCPXMLSemanticPlan &plan)
{
    const FCPXMLSemanticPlan::Resource *resource = resourceNamed(plan, resourceID);
    if (resource && resource->isStill)
        return resource->id + QStringLiteral("-imgfmt");
    if (resource && resource->sourceFormat)
        return resource->id + QStringLiteral("-srcfmt");
    return QStringLiteral("r1");
}

// A video or title element with its ref, role, name, start and duration, in that order.
xmlNodePtr roleElement(const char *name, const StoryElement &story, const QString &start, const FCPXMLSemanticPlan &plan)
{
    xmlNodePtr element = newElement(name);
    if (story.resourceID)
        setAttribute(element, "ref", *story.resourceID);
    if (story.role)
        setAttribute(element, "role", *story.role);
    setAttribute(element, "name", story.name);
    setAttribute(element, "start", start);
    setAttribute(element, "duration", frameTime(story.durationFrames, plan));
    return element;
}

} // namespace

// The node belongs to no tree yet: the caller must attach it or free it. Once attached, it is
// freed along with its tree.
xmlNodePtr newElement(const char *name)
{
    return xmlNewNode(nullptr, BAD_CAST name);
}

// The parent takes ownership; the returned pointer is only for filling the child in and must not
// be freed separately.
xmlNodePtr appendElement(xmlNodePtr parent, const char *name)
{
    return xmlAddChild(parent, newElement(name));
}

void setAttribute(xmlNodePtr element, const char *name, const QString &value)
{
    // Stored as text (no entity parsing); the serialiser escapes it.
    Xml::setAttribute(element, name, xmlSafeText(value));
}

// The length passed on is in UTF-8 bytes, not QString units: "é" is one unit but two bytes. The
// text is stored raw and escaped on serialising. Text that is empty, or empty once cleaned, adds
// no node.
void appendText(xmlNodePtr element, const QString &text)
{
    const QByteArray bytes = xmlSafeText(text).toUtf8();
    if (!bytes.isEmpty())
        xmlAddChild(element, xmlNewTextLen(BAD_CAST bytes.constData(), int(bytes.size())));
}

// The pointer leads into plan.resources, so it holds only while that list is unchanged. An absent
// or unknown id gives null, which callers have to check.
const FCPXMLSemanticPlan::Resource *resourceNamed(const FCPXMLSemanticPlan &plan, const std::optional<QString> &id)
{
    if (!id)
        return nullptr;
    // A built plan lists its resources in id order, so most lookups are a search; a plan put
    // together in another order is still answered, by a walk.
    const auto before = [](const FCPXMLSemanticPlan::Resource &resource, const QString &wanted) {
        return FCPXMLSemanticPlanning::resourceIDLess(resource.id, wanted);
    };
    // On a list in another order this search can land anywhere, so its result counts only when the
    // id matches exactly. An id the plan doesn't hold costs the search and a full walk.
    const auto near = std::lower_bound(plan.resources.cbegin(), plan.resources.cend(), *id, before);
    if (near != plan.resources.cend() && near->id == *id)
        return &*near;
    const auto found = std::find_if(plan.resources.cbegin(), plan.resources.cend(), [&](const auto &resource) { return resource.id == *id; });
    return found == plan.resources.cend() ? nullptr : &*found;
}

// Drops the characters XML 1.0 cannot hold, even in escaped form, as one of them would make the
// whole document unreadable to a parser. Tab, line feed and carriage return stay; other control
// characters below 0x20, U+FFFE, U+FFFF and lone surrogates go.
QString xmlSafeText(const QString &text)
{
    const auto allowed = [](char32_t c) {
        return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
               || (c >= 0x10000 && c <= 0x10FFFF);
    };
    QString safe;
    safe.reserve(text.size());
    for (qsizetype index = 0; index < text.size(); ++index) {
        const QChar c = text.at(index);
        // A character above U+FFFF, such as an emoji, takes two units. A complete pair always
        // stands for an allowed character, so both halves are copied without a range test, and the
        // extra increment keeps the low half from being looked at alone.
        if (c.isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate()) {
            safe.append(c);
            safe.append(text.at(++index));
        } else if (!c.isSurrogate() && allowed(c.unicode())) {
            safe.append(c);
        }
    }
    return safe;
}

qint64 clipStartFrames(const StoryElement &story, const FCPXMLSemanticPlan &plan)
{
    // A still has no running time of its own and starts at one hour: 90000 frames at 25 fps, the
    // same moment as the "3600s" that videoElement writes. This comes before the time map test, so
    // a retimed still starts there too. A still in an asset clip is not caught here.
    if (story.kind == StoryElement::Kind::video) {
        const FCPXMLSemanticPlan::Resource *resource = resourceNamed(plan, story.resourceID);
        if (resource && resource->isStill)
            return std::max<qint64>(plan.fps, 1) * 3600;
    }
    if (story.timeMap && !hasHandles(*story.timeMap))
        return 0;
    return story.sourceStartFrames;
}

// The start as an exact fraction of project frames, for media times that fall between two of them:
// 1001/30000 s at 30 fps is 1.001 frames. Retimed clips, titles, captions and stills give none,
// because their start is not simply a moment in the media.
std::optional<FCPXMLFraction> exactClipStart(const StoryElement &story, const FCPXMLSemanticPlan &plan)
{
    if (!story.sourceStartTime || story.timeMap || story.kind == StoryElement::Kind::title
        || story.kind == StoryElement::Kind::caption)
        return std::nullopt;
    const FCPXMLSemanticPlan::Resource *resource = resourceNamed(plan, story.resourceID);
    if (resource && resource->isStill)
        return std::nullopt;
    return FCPXMLFractions::scaled(story.sourceStartTime->numerator, std::max<qint64>(plan.fps, 1),
                                   story.sourceStartTime->denominator);
}

// The exact start wins when there is one; otherwise the whole frame count goes through
// sourceFrameTime, which still corrects for a start timecode off the project's grid.
QString clipStartText(const StoryElement &story, const FCPXMLSemanticPlan &plan)
{
    const qint64 frames = clipStartFrames(story, plan);
    if (const auto exact = exactClipStart(story, plan))
        return sourceTimeString(exact, frames, plan.fps);
    return sourceFrameTime(frames, resourceNamed(plan, story.resourceID), plan);
}

// Used for video and caption elements, which have no metadata child in FCPXML: the pairs go into
// the note as indented "key=value" lines below "quorvel.metadata:". Asset clips and titles write
// the bare note and call appendMetadata instead.
QString noteText(const StoryElement &story)
{
    if (story.metadata.isEmpty())
        return story.note;
    QStringList lines{story.note, QStringLiteral("quorvel.metadata:")};
    for (const auto &entry : story.metadata)
        lines.append(QStringLiteral("  ") + entry.key + QLatin1Char('=') + entry.value);
    return lines.join(QLatin1Char('\n'));
}

// The returned node is detached and the caller must place it. Any kind not handled in the switch
// is built as an asset clip.
xmlNodePtr storyElementNode(const StoryElement &story, const FCPXMLSemanticPlan &plan)
{
    switch (story.kind) {
    case StoryElement::Kind::video:
        return videoElement(story, plan);
    case StoryElement::Kind::title:
        return titleElement(story, plan);
    case StoryElement::Kind::caption:
        return captionElement(story, plan);
    case StoryElement::Kind::assetClip:
        break;
    }
    return assetClipElement(story, plan);
}

xmlNodePtr assetClipElement(const StoryElement &story, const FCPXMLSemanticPlan &plan)
{
    xmlNodePtr clip = newElement("asset-clip");
    if (story.resourceID)
        setAttribute(clip, "ref", *story.resourceID);
    if (story.videoRole)
        setAttribute(clip, "videoRole", *story.videoRole);
    if (story.audioRole)
        setAttribute(clip, "audioRole", *story.audioRole);
    if (story.sourceEnable)
        setAttribute(clip, "srcEnable", *story.sourceEnable);
    // "r1" is written only beside a video role, so a clip used for its sound alone names no
    // format.
    if (story.videoRole)
        setAttribute(clip, "format", QStringLiteral("r1"));
    setAttribute(clip, "name", story.name);
    const FCPXMLSemanticPlan::Resource *resource = resourceNamed(plan, story.resourceID);
    setAttribute(clip, "start", clipStartText(story, plan));
    setAttribute(clip, "duration", frameTime(story.durationFrames, plan));
    // From here on the order is the DTD's: note, time map, adjustments, filters, metadata. A new
    // child has to go in at its proper place, not simply at the end.
    appendNote(clip, story.note);
    if (story.timeMap)
        appendTimeMap(*story.timeMap, resource, plan, clip);
    appendVideoAdjustments(story, plan, clip, true);
    appendVolumeAdjustment(story, plan, clip);
    appendVideoFilters(story, clip);
    appendMetadata(story.metadata, clip);
    return clip;
}

xmlNodePtr videoElement(const StoryElement &story, const FCPXMLSemanticPlan &plan)
{
    const FCPXMLSemanticPlan::Resource *resource = resourceNamed(plan, story.resourceID);
    xmlNodePtr video = roleElement("video", story, resource && resource->isStill ? QStringLiteral("3600s") : clipStartText(story, plan), plan);
    appendNote(video, noteText(story));
    if (story.timeMap)
        appendTimeMap(*story.timeMap, resource, plan, video);
    appendVideoAdjustments(story, plan, video, true);
    appendVideoFilters(story, video);
    return video;
}

xmlNodePtr titleElement(const StoryElement &story, const FCPXMLSemanticPlan &plan)
{
    // A title's start is always one hour, whatever sourceStartFrames holds.
    xmlNodePtr title = roleElement("title", story, QStringLiteral("3600s"), plan);
    appendBasicTitleParams(story, title);
    // Title sizes are authored for a 1080-line frame.
    appendTextAndStyle(story, title, plan.height >= 1 ? 1080.0 / double(plan.height) : 1.0);
    appendNote(title, story.note);
    appendVideoAdjustments(story, plan, title, false);
    appendVideoFilters(story, title);
    appendMetadata(story.metadata, title);
    return title;
}

// Captions take no ref, adjustments or filters. Their start is written on the project's grid with
// frameTime, as there is no media timecode to correct for.
xmlNodePtr captionElement(const StoryElement &story, const FCPXMLSemanticPlan &plan)
{
    xmlNodePtr caption = newElement("caption");
    if (story.role)
        setAttribute(caption, "role", *story.role);
    setAttribute(caption, "name", story.name);
    setAttribute(caption, "start", frameTime(clipStartFrames(story, plan), plan));
    setAttribute(caption, "duration", frameTime(story.durationFrames, plan));
    appendTextAndStyle(story, caption, 1);
    appendNote(caption, noteText(story));
    return caption;
}

// A mapping without an effect leaves the transition bare, without even the audio crossfade. With
// one, the crossfade is added whatever the video effect is, and the document must declare an
// effect under the id it refers to.
void appendTransitionFilters(const FCPXMLNativeMappingRegistry::TransitionMapping &mapping, xmlNodePtr transition)
{
    if (!mapping.effect)
        return;
    xmlNodePtr filter = appendElement(transition, "filter-video");
    setAttribute(filter, "ref", mapping.effect->id);
    setAttribute(filter, "name", mapping.fcpName);
    for (const auto &parameter : mapping.parameters)
        appendParam(filter, parameter.name, parameter.key, parameter.value);
    xmlNodePtr audio = appendElement(transition, "filter-audio");
    setAttribute(audio, "ref", QStringLiteral("fx-transition-audio-crossfade"));
    setAttribute(audio, "name", QStringLiteral("Audio Crossfade"));
}

// Filters are written in list order, which matters because they stack. Within each, the data
// entries come before the params, and their values are element text instead of attributes.
void appendVideoFilters(const StoryElement &story, xmlNodePtr element)
{
    for (const auto &mapping : story.videoFilters) {
        xmlNodePtr filter = appendElement(element, "filter-video");
        setAttribute(filter, "ref", mapping.effect.id);
        setAttribute(filter, "name", mapping.fcpName);
        for (const auto &entry : mapping.data) {
            xmlNodePtr data = appendElement(filter, "data");
            setAttribute(data, "key", entry.key);
            appendText(data, entry.value);
        }
        for (const auto &parameter : mapping.parameters)
            appendParam(filter, parameter.name, parameter.key, parameter.value);
    }
}

// An empty list writes nothing, so that no empty metadata element is left in the clip.
void appendMetadata(const QList<FCPXMLSemanticPlan::MetadataPair> &pairs, xmlNodePtr element)
{
    if (pairs.isEmpty())
        return;
    xmlNodePtr metadata = appendElement(element, "metadata");
    for (const auto &entry : pairs) {
        xmlNodePtr md = appendElement(metadata, "md");
        setAttribute(md, "key", entry.key);
        setAttribute(md, "value", entry.value);
        setAttribute(md, "editable", QStringLiteral("1"));
        setAttribute(md, "type", QStringLiteral("string"));
    }
}

// Unlike the story builders, this adds its clips straight to the event. The roles are fixed words
// here, and the format is the resource's own where it has one, so that the event clip shows the
// media as it is and not as the project uses it.
void appendEventClips(const FCPXMLSemanticPlan &plan, xmlNodePtr event)
{
    for (const auto &eventClip : plan.eventClips) {
        xmlNodePtr clip = appendElement(event, "asset-clip");
        setAttribute(clip, "name", eventClip.name);
        setAttribute(clip, "ref", eventClip.resourceID);
        setAttribute(clip, "start", sourceFrameTime(eventClip.sourceStartFrames, resourceNamed(plan, eventClip.resourceID), plan));
        setAttribute(clip, "duration", frameTime(eventClip.durationFrames, plan));
        if (eventClip.hasVideo) {
            setAttribute(clip, "format", eventClipFormatID(eventClip.resourceID, plan));
            setAttribute(clip, "videoRole", QStringLiteral("video"));
        }
        if (eventClip.hasAudio)
            setAttribute(clip, "audioRole", QStringLiteral("dialogue"));
        appendNote(clip, QStringLiteral("Quorvel Event asset"));
        // The key, written as UUID text, ties the event clip to its asset for a program reading
        // the document. Without a key neither pair is written, so the event-asset mark never
        // stands alone.
        if (eventClip.assetKey)
            appendMetadata({{QStringLiteral("com.quorvel.asset-key"), fcpxmlUUIDText(*eventClip.assetKey)},
                            {QStringLiteral("com.quorvel.event-asset"), QStringLiteral("true")}},
                           clip);
    }
}

} // namespace quorvel::FCPXMLSemanticWriter
