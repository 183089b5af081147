/*
 * Renders a sequence to a movie by sending messages to Final Cut's Objective-C classes, which are
 * looked up by name at run time. Rendering a transcode file goes through set-up, then loading the
 * sequence, then the exporter; a sequence already in memory goes straight to the exporter. The
 * set-up changes state in shared framework classes, so it has to come before a sequence is loaded
 * or exported. Each stage that can fail has its own non-zero status, which is handed back
 * unchanged, and 0 means the exporter finished and the movie has file attributes.
 */
#include "SequenceRenderer.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/finalcut/KeyedArchive.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/PlatformPaths.h"

#include <QRegularExpression>


#include <chrono>
#include <thread>

using namespace quorvel::objc;

namespace {

// Item identifiers to try, in this order, with both class loaders; each loader tries nil after
// them.
const char *TranscodeItems[] = {"1", "0", ""};


// The main bundle's identifier: the executable's "Contents/Info.plist" names it.
std::string MainBundleIdentifier()
{
    const auto plist = quorvel::BoundedFile::readIfReadable(quorvel::PlatformPaths::bundleContentsDirectory() + QStringLiteral("/Info.plist"),
                                                            quorvel::BoundedFile::mebibyte);
    if (!plist)
        return {};
    // Matches the XML form of a property list only. Without a match the capture is empty, so the
    // result is the same empty string as for an unreadable file.
    static const QRegularExpression identifier(QStringLiteral("<key>CFBundleIdentifier</key>\\s*<string>([^<]*)</string>"));
    return identifier.match(QString::fromUtf8(*plist)).captured(1).trimmed().toStdString();
}

// Stops a render early when the process has no bundle identifier; PrepareRender turns false into
// status 20.
bool EnsureAppBundleIdentity()
{
    const std::string identifier = MainBundleIdentifier();
    if (identifier.empty()) {
        Print("rendering requires running from a .app bundle; build with build_probe.sh");
        return false;
    }
    Print("main bundle identifier=%@", Text(identifier));
    return true;
}

// Each message is sent only once Responds has confirmed its selector, so a class that lacks one
// skips that step and the set-up goes on.
void ConfigureRendererServices()
{
    if (Object *document = ClassNamed("FFModelDocument"); Responds(document, "setShowProgress:"))
        MsgVoidBool(document, "setShowProgress:", false);
    if (Object *file = ClassNamed("FFTranscodeProjectFile"); Responds(file, "Initialize"))
        MsgVoid(file, "Initialize");
    Object *scanner = ClassNamed("FFPluginDirectoryScanner");
    Object *compressor = ClassNamed("libCompressorKit");
    if (Responds(scanner, "appLevelPlugInsPath") && Responds(compressor, "setCompressorKitBundlePath:")) {
        // If the scanner answers "/A/PlugIns", the path becomes
        // "/A/PlugIns/Compressor/CompressorKit.bundle".
        Object *path = Text(describe(MsgId(scanner, "appLevelPlugInsPath")) + "/Compressor/CompressorKit.bundle");
        Print("CompressorKit path=%@", path);
        MsgVoid1(compressor, "setCompressorKitBundlePath:", path);
    }
    Object *server = ClassNamed("ProMSMediaServer");
    if (Responds(server, "setIsStandaloneRenderer:"))
        MsgVoidBool(server, "setIsStandaloneRenderer:", true);
    if (Responds(server, "setUseGPU:"))
        MsgVoidBool(server, "setUseGPU:", true);
    if (Responds(server, "setUseGPUResourceChoiceMode:")) {
        // The mode is read from the preferences suite on each set-up rather than fixed here, so a
        // change there reaches the next render.
        const long mode = static_cast<long>(quorvel::UserDefaults::suite(QStringLiteral("PTN9T2S29T.com.apple.videoProApps"))
                                                ->integer(QStringLiteral("ProMSMediaServerResourceChoiceMode")));
        send<void>(server, "setUseGPUResourceChoiceMode:", mode);
    }
    if (Responds(server, "registerMediaServerRenderer"))
        MsgVoid(server, "registerMediaServerRenderer");
}

// Last way to get a sequence: reads the file as a property list and unarchives its
// "anchored-sequence" entry, without the framework's own loaders.
Object *DecodeAnchoredSequenceFromTranscodePlist(const std::string &path)
{
    const auto file = ReadWholeFile(path, nullptr);
    const auto plist = file ? quorvel::KeyedArchive::readPropertyListDictionary(QByteArray::fromStdString(*file)) : std::nullopt;
    if (!plist) {
        // The line still tells the reading process that this last way found nothing to decode.
        Print("plist keys=%@ anchored-sequence bytes=%lu", static_cast<Object *>(nullptr), 0ul);
        return nullptr;
    }
    std::string keys;
    for (const auto &entry : *plist)
        keys += (keys.empty() ? "" : ",") + entry.first.toStdString();
    const auto archived = plist->find(QStringLiteral("anchored-sequence"));
    // An entry that exists but holds something other than bytes gives null here too, so it is
    // reported as 0 bytes and treated like a missing one.
    const QByteArray *bytes = archived != plist->end() ? std::get_if<QByteArray>(&archived->second) : nullptr;
    Print("plist keys=%@ anchored-sequence bytes=%lu", Text(keys), static_cast<unsigned long>(bytes ? bytes->size() : 0));
    if (!bytes)
        return nullptr;
    // An Objective-C exception raised while unarchiving ends as a null sequence, which the caller
    // reports as status 22, instead of ending the process.
    try {
        Object *decoded = send<Object *>(ClassNamed("NSKeyedUnarchiver"), "unarchiveObjectWithData:",
                                         static_cast<Object *>(Data::make(bytes->toStdString())));
        Print("direct unarchive decoded=%@ class=%@", decoded, ClassName(decoded));
        return decoded;
    } catch (const ObjcException &exception) {
        Print("direct unarchive exception=%@ reason=%@", Text(exception.name), Text(exception.reason));
        return nullptr;
    }
}

// Tries the media server, then the transcode project class, then direct unarchiving, and returns
// the first object found. Each of the first two makes up to four attempts, one per item.
Object *LoadSequenceForRender(const std::string &transcodePath)
{
    Object *server = ClassNamed("ProMSMediaServer");
    if (Responds(server, "loadMediaFromFile:forItem:")) {
        for (Object *item : {Text(TranscodeItems[0]), Text(TranscodeItems[1]), Text(TranscodeItems[2]), static_cast<Object *>(nullptr)}) {
            Object *media = send<Object *>(server, "loadMediaFromFile:forItem:", Text(transcodePath), item);
            Print("ProMSMediaServer load item=%@ media=%@ class=%@", item, media, ClassName(media));
            if (media)
                return media;
        }
    }
    Object *file = ClassNamed("FFTranscodeProjectFile");
    if (Responds(file, "ReadSequenceFromFile:forItem:error:")) {
        for (Object *item : {Text(TranscodeItems[0]), Text(TranscodeItems[1]), Text(TranscodeItems[2]), static_cast<Object *>(nullptr)}) {
            // Cleared for each attempt, so the error printed below belongs to this item and not to
            // an earlier one.
            Object *error = nullptr;
            Object *media = send<Object *>(file, "ReadSequenceFromFile:forItem:error:", Text(transcodePath), item, &error);
            Print("FFTranscodeProjectFile read item=%@ media=%@ class=%@ error=%@", item, media, ClassName(media), error);
            if (media)
                return media;
        }
    }
    return DecodeAnchoredSequenceFromTranscodePlist(transcodePath);
}

// The shim is installed only after the bundled scan succeeds; a failed scan becomes status 26 in
// PrepareRender.
bool ScanFxPlugAndRefreshEffectRegistryForRender()
{
    if (!ScanBundledFxPlugHostBundles()) {
        Print("required bundled FxPlug scan failed");
        return false;
    }
    InstallEffectRegistryShim();
    return true;
}

int RunSequenceSettingsExporter(Object *sequence, const std::string &moviePath, const RenderRequest &request, const char *label)
{
    if (!EnsureParentDirectory(moviePath))
        return 21;
    Object *exporter = send<Object *>(ClassNamed("FFSequenceSettingsExporter"), "exporterForSequence:toFile:flags:application:",
                                      sequence, Text(moviePath), 0ull, static_cast<Object *>(nullptr));
    Print("%@ exporter=%@ class=%@", Text(label), exporter, ClassName(exporter));
    if (!exporter)
        return 23;
    // A scale of exactly 1.0 sends nothing. For any other value, an exporter that cannot scale
    // ends the run with 27 rather than producing a movie of the wrong size.
    if (request.scale != 1.0f) {
        if (!Responds(exporter, "setScaleFactor:")) {
            Print("%@ exporter does not respond to setScaleFactor:", Text(label));
            return 27;
        }
        Print("setting %@ scaleFactor=%.3f", Text(label), static_cast<double>(request.scale));
        send<void>(exporter, "setScaleFactor:", request.scale);
    }
    if (request.hasRange() && Responds(exporter, "setExportRangeWithStartFrame:endFrame:")) {
        Print("setting export range %lld...%lld", request.start, request.end);
        send<void>(exporter, "setExportRangeWithStartFrame:endFrame:", request.start, request.end);
    }
    Print("calling %@ exporter.start", Text(label));
    MsgVoid(exporter, "start");
    // The steady clock keeps the 180-second limit unaffected by changes to the system time. With a
    // 200 ms pause between polls, that is at most about 900 polls.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    // Lies below any real progress value, so the first poll prints a line even at 0.0; later polls
    // print only on a change or at the end.
    double lastProgress = -1.0;
    while (std::chrono::steady_clock::now() < deadline) {
        // An exporter without "done" counts as finished at the first poll, and one without
        // "progress" is shown as 1.000.
        const bool done = !Responds(exporter, "done") || MsgBool(exporter, "done");
        const double progress = Responds(exporter, "progress") ? MsgDouble(exporter, "progress") : 1.0;
        if (done || progress != lastProgress) {
            Print("export progress=%.3f done=%@", progress, YesNo(done));
            lastProgress = progress;
        }
        if (done)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // Asked again because the loop also ends on the deadline: an export that finished during the
    // last pause still counts as done, and only an unfinished one is cancelled and given 24.
    if (Responds(exporter, "done") && !MsgBool(exporter, "done")) {
        Print("renderer timed out; calling exporter.cancel");
        if (Responds(exporter, "cancel"))
            MsgVoid(exporter, "cancel");
        return 24;
    }
    if (Object *server = ClassNamed("ProMSMediaServer"); Responds(server, "unregisterMediaServerRenderer"))
        MsgVoid(server, "unregisterMediaServerRenderer");
    // The exporter's "done" does not say whether it succeeded, so the result rests on the movie
    // file: no attributes gives 25.
    Object *attributes = FileAttributes(moviePath);
    Print("%@ render output attrs=%@", Text(label), attributes);
    return attributes ? 0 : 25;
}

} // namespace

// The order matters: the identity check comes before any framework work, and the renderer services
// are configured last, after the framework is initialised and the effects are scanned.
int PrepareRender()
{
    if (!EnsureAppBundleIdentity())
        return 20;
    FinishFlexoInit();
    if (!ScanFxPlugAndRefreshEffectRegistryForRender())
        return 26;
    ConfigureRendererServices();
    return 0;
}

int RenderTranscodeProject(const std::string &transcodePath, const std::string &moviePath, const RenderRequest &request)
{
    // Any non-zero status, 20 or 26, is returned before the transcode file is touched.
    if (const int status = PrepareRender())
        return status;
    Object *sequence = LoadSequenceForRender(transcodePath);
    if (!sequence)
        return 22;
    return RunSequenceSettingsExporter(sequence, moviePath, request, "transcode");
}

// Runs no set-up of its own, unlike RenderTranscodeProject, so PrepareRender is left to the
// caller. A null sequence is not checked for here either.
int RenderSequenceDirect(Object *sequence, const std::string &moviePath, const RenderRequest &request)
{
    return RunSequenceSettingsExporter(sequence, moviePath, request, "direct");
}
