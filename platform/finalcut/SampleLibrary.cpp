/*
 * Creates a library, renders its clips and describes them in XML, in an order that later elements
 * depend on. The format resource comes first because assets, clips and the sequence refer to it by
 * ID. The loop then makes one movie, one asset and one browser clip per round and keeps the asset
 * IDs, from which the project's spine is built. The XML is saved once, after the last element is
 * in place.
 */
#include "platform/finalcut/SampleLibrary.h"

#include "platform/finalcut/FinalCutError.h"
#include "platform/finalcut/FinalCutLibrary.h"
#include "platform/finalcut/PlaceholderMovie.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UuidText.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace quorvel {

namespace {

// Appends an element and gives it back so that calls can nest. The node belongs to the parent's
// document, so callers must not free it. With no namespace passed, libxml2 lets it inherit the
// parent's.
xmlNodePtr child(xmlNodePtr parent, const char *name, std::initializer_list<std::pair<const char *, QString>> attributes)
{
    xmlNodePtr node = xmlNewChild(parent, nullptr, BAD_CAST name, nullptr);
    for (const auto &[key, value] : attributes)
        Xml::setAttribute(node, key, value);
    return node;
}

// Whole seconds in the time form of FCPXML: 4 becomes 4s.
QString seconds(int value)
{
    return QString::number(value) + QLatin1Char('s');
}

} // namespace

void SampleLibrary::build(const QString &bundlePath, const SampleLibraryOptions &options)
{
    if (QFileInfo::exists(bundlePath))
        throw FinalCutError(FinalCutError::Kind::saveFailed, bundlePath + QStringLiteral(" already exists"));
    FinalCutLibrary library = FinalCutLibrary::create(bundlePath);
    xmlNodePtr resources = library.resourcesElement();
    // With the default options the name is FFVideoFormat640x360p25 and a frame lasts 1/25s.
    const QString formatName = QStringLiteral("FFVideoFormat%1x%2p%3").arg(options.width).arg(options.height).arg(options.framesPerSecond);
    child(resources, "format", {{"id", QStringLiteral("r1")}, {"name", formatName},
                                {"frameDuration", QStringLiteral("1/%1s").arg(options.framesPerSecond)},
                                {"width", QString::number(options.width)}, {"height", QString::number(options.height)}});
    xmlNodePtr event = library.addEvent(options.eventName);
    const QString mediaFolder = library.mediaFolder(event);
    // ffmpeg does not create missing folders, so this one has to exist before the first render.
    if (!QDir().mkpath(mediaFolder))
        throw FinalCutError(FinalCutError::Kind::saveFailed, mediaFolder);

    QStringList clipNames;
    for (int i = 1; i <= options.clipCount; ++i) {
        const QString name = QStringLiteral("Clip %1").arg(i);
        const QString file = mediaFolder + QLatin1Char('/') + name + QStringLiteral(".mov");
        // Neighbouring clips differ in picture and pitch so that a cut can be seen and heard: clip
        // 1 gets testsrc2 at 440 Hz, clip 2 smptebars at 660 Hz.
        PlaceholderMovie::render(file, {.seconds = double(options.clipSeconds), .width = options.width,
                                        .height = options.height, .framesPerSecond = options.framesPerSecond,
                                        .pattern = i % 2 ? "testsrc2" : "smptebars", .toneHz = 220 * (i + 1),
                                        .ffmpeg = options.ffmpeg});
        // r1 is taken by the format, so clip 1 becomes r2 and clip 2 becomes r3.
        const QString id = QStringLiteral("r%1").arg(i + 1);
        xmlNodePtr asset = child(resources, "asset",
                                 {{"id", id}, {"name", name}, {"uid", uuidText(QUuid::createUuid())}, {"start", QStringLiteral("0s")},
                                  {"duration", seconds(options.clipSeconds)}, {"hasVideo", QStringLiteral("1")},
                                  {"format", QStringLiteral("r1")}, {"hasAudio", QStringLiteral("1")},
                                  {"audioSources", QStringLiteral("1")}, {"audioChannels", QStringLiteral("2")},
                                  {"audioRate", QStringLiteral("48000")}});
        child(asset, "media-rep", {{"kind", QStringLiteral("original-media")}, {"src", Paths::fileURLText(file)}});
        child(event, "asset-clip", {{"ref", id}, {"name", name}, {"duration", seconds(options.clipSeconds)},
                                    {"format", QStringLiteral("r1")}, {"tcFormat", QStringLiteral("NDF")}});
        clipNames << id;
    }

    xmlNodePtr project = child(event, "project", {{"name", options.projectName}, {"uid", uuidText(QUuid::createUuid())}});
    xmlNodePtr sequence = child(project, "sequence",
                                {{"format", QStringLiteral("r1")}, {"duration", seconds(options.clipSeconds * options.clipCount)},
                                 {"tcStart", QStringLiteral("0s")}, {"tcFormat", QStringLiteral("NDF")},
                                 {"audioLayout", QStringLiteral("stereo")}, {"audioRate", QStringLiteral("48k")}});
    xmlNodePtr spine = child(sequence, "spine", {});
    // Clips lie end to end without gaps: with two clips of 2 seconds the offsets are 0s and 2s,
    // and the sequence above lasts 4s. Here i starts at 0, hence the i + 1 that gives the browser
    // clip's name again.
    for (int i = 0; i < clipNames.size(); ++i)
        child(spine, "asset-clip", {{"ref", clipNames[i]}, {"offset", seconds(i * options.clipSeconds)},
                                    {"name", QStringLiteral("Clip %1").arg(i + 1)}, {"duration", seconds(options.clipSeconds)},
                                    {"format", QStringLiteral("r1")}, {"tcFormat", QStringLiteral("NDF")}});
    library.save();
}

} // namespace quorvel
