/*
 * Turns a plan into the bytes of an FCPXML document by building one element tree from the root
 * down and serialising it once at the end. The resources are written first, then a library whose
 * event holds the project and the event clips. The parts are tied together by id text: the
 * sequence and unprobed video assets name r1, other pictures name their resource id plus a suffix.
 * That text is built separately where a format is written and where an asset refers to it, so both
 * places must change together.
 */
#include "Quorvel/editor/services/fcpxml-export/FCPXMLSemanticWriter.h"

#include "Quorvel/editor/services/fcpxml-export/FCPXMLExportOptions.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLSourceProbe.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLTimeValues.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLWriterNodes.h"
#include "platform/foundation/XmlDocument.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QImageReader>
#include <QMap>

#include <algorithm>

namespace quorvel::FCPXMLSemanticWriter {

namespace {

using Resource = FCPXMLSemanticPlan::Resource;
using EffectReference = FCPXMLNativeMappingRegistry::EffectReference;

QString decimal(qint64 value)
{
    return QString::number(value);
}

void appendSequenceFormat(const FCPXMLSemanticPlan &plan, xmlNodePtr resources)
{
    xmlNodePtr format = appendElement(resources, "format");
    setAttribute(format, "id", QStringLiteral("r1"));
    // An exact frame duration wins over the whole-number rate. Without one, the rate alone gives
    // both texts: height 1080 at 30 fps becomes FFVideoFormat1080p30 with a frame duration of
    // 100/3000s.
    if (plan.frameDuration) {
        setAttribute(format, "name", FCPXMLSemanticPlanning::formatName(plan.height, *plan.frameDuration));
        setAttribute(format, "frameDuration", fcpxmlTimeString(*plan.frameDuration));
    } else {
        setAttribute(format, "name", QStringLiteral("FFVideoFormat%1p%2").arg(plan.height).arg(plan.fps));
        setAttribute(format, "frameDuration", QStringLiteral("100/%1s").arg(qint64(plan.fps) * 100));
    }
    setAttribute(format, "width", decimal(plan.width));
    setAttribute(format, "height", decimal(plan.height));
    setAttribute(format, "colorSpace", QStringLiteral("1-1-1 (Rec. 709)"));
}

void appendEffect(const EffectReference &effect, xmlNodePtr resources)
{
    xmlNodePtr element = appendElement(resources, "effect");
    setAttribute(element, "id", effect.id);
    setAttribute(element, "name", effect.name);
    setAttribute(element, "uid", effect.uid);
}

// Every effect a transition or filter of the plan refers to, once, sorted by id.
QList<EffectReference> effectReferences(const FCPXMLSemanticPlan &plan)
{
    // Keyed by id, so an effect used by many clips leaves one entry; where two references share an
    // id, the one inserted last stays.
    QMap<QString, EffectReference> byID;
    for (const auto &track : plan.tracks) {
        for (const auto &item : track.items) {
            if (item.transitionMapping && item.transitionMapping->effect) {
                byID.insert(item.transitionMapping->effect->id, *item.transitionMapping->effect);
                // Each transition that has an effect also brings in this audio effect. Its id is
                // fixed, so repeated inserts still give a single element.
                byID.insert(QStringLiteral("fx-transition-audio-crossfade"),
                            {QStringLiteral("fx-transition-audio-crossfade"), QStringLiteral("Audio Crossfade"),
                             QStringLiteral("FFAudioTransition")});
            }
            if (item.story) {
                for (const auto &filter : item.story->videoFilters)
                    byID.insert(filter.effect.id, filter.effect);
            }
        }
    }
    // The map already yields its values in key order; sortEffectsByID then has the last word on
    // the order in the document.
    QList<EffectReference> effects = byID.values();
    sortEffectsByID(effects);
    return effects;
}

// The pixel size of a still's first image; 1920 by 1080 when it cannot be read. Only the image
// header of a regular file is read (a pipe put in its place would block the export).
QSize stillImageSize(const QUrl &url)
{
    const QString path = url.toLocalFile();
    if (QFileInfo(path).isFile()) {
        QImageReader reader(path);
        const QSize size = reader.size();
        // QImageReader gives an invalid, negative size when it cannot tell the dimensions, so this
        // test also catches unreadable files and falls through to the default.
        if (size.width() > 0 && size.height() > 0)
            return size;
    }
    return {1920, 1080};
}

void appendImageFormat(const Resource &resource, xmlNodePtr resources)
{
    const QSize size = stillImageSize(resource.url);
    xmlNodePtr format = appendElement(resources, "format");
    // appendAsset builds the same id text for stills; a different suffix here would leave the
    // asset pointing at no format.
    setAttribute(format, "id", resource.id + QStringLiteral("-imgfmt"));
    setAttribute(format, "name", QStringLiteral("FFVideoFormatRateUndefined"));
    setAttribute(format, "width", decimal(size.width()));
    setAttribute(format, "height", decimal(size.height()));
    setAttribute(format, "colorSpace", QStringLiteral("1-13-1"));
}

void appendSourceFormat(const Resource &resource, xmlNodePtr resources)
{
    // Dereferenced without a test: the caller must have checked that sourceFormat is set, as
    // appendResources does.
    const auto &source = *resource.sourceFormat;
    xmlNodePtr format = appendElement(resources, "format");
    setAttribute(format, "id", resource.id + QStringLiteral("-srcfmt"));
    setAttribute(format, "name", source.name);
    setAttribute(format, "frameDuration", fcpxmlTimeString(source.frameDuration));
    setAttribute(format, "width", decimal(source.width));
    setAttribute(format, "height", decimal(source.height));
    // Square pixels are left implicit. A 4:3 pixel aspect is written as paspH 4 and paspV 3, while
    // width and height stay as they are in the source format.
    if (source.pixelAspectH != source.pixelAspectV) {
        setAttribute(format, "paspH", decimal(source.pixelAspectH));
        setAttribute(format, "paspV", decimal(source.pixelAspectV));
    }
    setAttribute(format, "colorSpace", QStringLiteral("1-1-1 (Rec. 709)"));
}

void appendAsset(const Resource &resource, const FCPXMLSemanticPlan &plan, xmlNodePtr resources)
{
    const QString identifier = assetIdentifier(resource.url);
    xmlNodePtr asset = appendElement(resources, "asset");
    setAttribute(asset, "id", resource.id);
    setAttribute(asset, "name", resource.name);
    setAttribute(asset, "uid", identifier);
    setAttribute(asset, "start", resource.sourceTiming ? fcpxmlTimeString(resource.sourceTiming->start) : QStringLiteral("0s"));
    // A still keeps a length of zero. Other media use the probed length as an exact fraction, or
    // else the plan's frame count at the project rate.
    QString duration = QStringLiteral("0s");
    if (!resource.isStill)
        duration = resource.sourceTiming ? fcpxmlTimeString(resource.sourceTiming->duration)
                                         : fcpxmlTimeString(resource.durationFrames, plan.fps);
    setAttribute(asset, "duration", duration);
    if (resource.hasVideo) {
        setAttribute(asset, "hasVideo", QStringLiteral("1"));
        // The choice follows what appendResources has written for this resource: stills have an
        // image format, probed video its own source format, and everything else shares the
        // sequence's r1. Stills are tested first, so they refer to the image format even if a
        // source format is set.
        QString format = QStringLiteral("r1");
        if (resource.isStill)
            format = resource.id + QStringLiteral("-imgfmt");
        else if (resource.sourceFormat)
            format = resource.id + QStringLiteral("-srcfmt");
        setAttribute(asset, "format", format);
        setAttribute(asset, "videoSources", QStringLiteral("1"));
    }
    if (resource.hasAudio) {
        setAttribute(asset, "hasAudio", QStringLiteral("1"));
        setAttribute(asset, "audioSources", QStringLiteral("1"));
        // Media that could not be probed is written as the stereo 48 kHz most of it is.
        const auto &audio = resource.sourceAudio;
        // Channels and rate come from one probe result, so they are either both measured or both
        // the defaults.
        setAttribute(asset, "audioChannels", audio ? decimal(audio->channels) : QStringLiteral("2"));
        setAttribute(asset, "audioRate", audio ? decimal(audio->sampleRate) : QStringLiteral("48000"));
    }
    xmlNodePtr rep = appendElement(asset, "media-rep");
    setAttribute(rep, "kind", QStringLiteral("original-media"));
    setAttribute(rep, "sig", identifier);
    // toEncoded gives percent-encoded ASCII, so spaces and non-Latin letters in a path reach the
    // attribute as a valid URL and the conversion loses nothing.
    setAttribute(rep, "src", QString::fromUtf8(resource.url.toEncoded()));
}

void appendResources(const FCPXMLSemanticPlan &plan, xmlNodePtr root)
{
    xmlNodePtr resources = appendElement(root, "resources");
    appendSequenceFormat(plan, resources);
    // The ids r1 and r2 are fixed in this writer, so no resource or mapped effect in the plan may
    // use them; ids have to be unique within the document.
    if (plan.includesBasicTitleEffect)
        appendEffect({QStringLiteral("r2"), QStringLiteral("Basic Title"),
                      QStringLiteral(".../Titles.localized/Bumper:Opener.localized/Basic Title.localized/Basic Title.moti")},
                     resources);
    for (const auto &effect : effectReferences(plan))
        appendEffect(effect, resources);
    // Each resource's own format goes in just before the asset that refers to it.
    for (const auto &resource : plan.resources) {
        if (resource.isStill)
            appendImageFormat(resource, resources);
        if (resource.sourceFormat)
            appendSourceFormat(resource, resources);
        appendAsset(resource, plan, resources);
    }
}

void appendProject(const FCPXMLSemanticPlan &plan, xmlNodePtr event)
{
    xmlNodePtr project = appendElement(event, "project");
    setAttribute(project, "name", plan.sequenceName);
    // A fresh random id for each call, so two exports of the same plan differ here, whereas the
    // asset identifiers stay the same.
    setAttribute(project, "uid", fcpxmlUUIDText(QUuid::createUuid()));
    xmlNodePtr sequence = appendElement(project, "sequence");
    setAttribute(sequence, "format", QStringLiteral("r1"));
    setAttribute(sequence, "duration", fcpxmlTimeString(plan.durationFrames, plan.fps));
    setAttribute(sequence, "tcStart", QStringLiteral("0s"));
    setAttribute(sequence, "tcFormat", QStringLiteral("NDF"));
    setAttribute(sequence, "audioLayout", QStringLiteral("stereo"));
    setAttribute(sequence, "audioRate", QStringLiteral("48k"));
    xmlNodePtr spine = appendElement(sequence, "spine");
    // The spine gets content either way: the items of the primary track, or a gap when no track
    // qualifies.
    if (const auto primary = primaryTrack(plan))
        appendSpineContent(plan, *primary, spine);
    else
        appendTimelineGap(plan, spine);
}

} // namespace

QByteArray write(const FCPXMLSemanticPlan &plan)
{
    XmlDocument document;
    xmlNodePtr root = newElement("fcpxml");
    document.setRoot(root);
    setAttribute(root, "version", QStringLiteral("1.14"));
    appendResources(plan, root);
    xmlNodePtr library = appendElement(root, "library");
    xmlNodePtr event = appendElement(library, "event");
    setAttribute(event, "name", QStringLiteral("Quorvel Imports"));
    appendProject(plan, event);
    appendEventClips(plan, event);
    // Serialising has to come last, since nodes are still being added under the root until this
    // point.
    return document.toBytes({.format = true, .declaration = true});
}

QString assetIdentifier(const QUrl &url)
{
    // The hash covers the URL text and not the file's content: editing a file keeps its
    // identifier, moving or renaming it gives a new one. The 32 digits kept are the first half of
    // the 64 that SHA-256 yields, which is 128 bits.
    const QByteArray digest = QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("quorvel-") + QString::fromLatin1(digest.left(32));
}

} // namespace quorvel::FCPXMLSemanticWriter
