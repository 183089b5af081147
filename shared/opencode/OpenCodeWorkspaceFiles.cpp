#include "shared/opencode/OpenCodeWorkspaceFiles.h"
#include "shared/opencode/OpenCodeLogLine.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/MachineMemory.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UniqueFd.h"
#include "shared/agents/OpenCodeError.h"
#include "shared/config/ErrorText.h"
#include "shared/process/LoggingService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel::OpenCodeWorkspaceFiles {

namespace {

void managerLog(bool enabled, const QString &message)
{
    if (enabled)
        OpenCodeLogLine::info(message);
}

const QString &elevenLabsLine()
{
    static const QString line = QStringLiteral(
        "- Load the relevant ElevenLabs skill when the user asks for ElevenLabs text-to-speech, speech-to-text, music, "
        "voice changing, or sound effects. Use the native `elevenlabs` tool or `$QUORVEL_NODE .quorvel/tools/elevenlabs.js`; "
        "never ask for `ELEVENLABS_API_KEY` and never call `api.elevenlabs.io` directly.");
    return line;
}

QString legacyAdvisorPath(const QString &workspacePath)
{
    return QDir(workspacePath).filePath(QStringLiteral(".opencode/agents/reasoning-advisor.md"));
}

bool bindsOnLoopback(quint16 port)
{
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return false;
    const UniqueFd socket(descriptor);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::bind(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
}

} // namespace

int findFreePort()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const quint64 random = QRandomGenerator::system()->generate64();
        const quint16 candidate = quint16((random >> 50) | quint64(portRangeStart));
        if (bindsOnLoopback(candidate))
            return candidate;
    }
    throw OpenCodeError::configurationError(QStringLiteral("Could not find a free port"));
}

void ensureDirectory(const QString &path, const QString &description)
{
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink()) {
        if (info.isDir())
            return;
        throw OpenCodeError::configurationError(description + QStringLiteral(" exists but is not a directory: ") + path);
    }
    try {
        FileOps::makeFolders(path);
    } catch (const FileSystemError &error) {
        throw OpenCodeError::configurationError(QStringLiteral("Failed to create ") + description + QStringLiteral(": ")
                                                + error.description());
    }
}

QString ensureWorkspaceDirectory(const QString &workspace, const QString &relative, const QString &description)
{
    try {
        return FileOps::makeFolderInside(workspace, relative);
    } catch (const FileSystemError &error) {
        // A file (or other item that is not a folder) standing at the folder's own place.
        const QString target = QDir::cleanPath(QFileInfo(workspace).absoluteFilePath()) + QLatin1Char('/')
            + relative.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
        if (error.errorNumber() == ENOTDIR && error.path() == target)
            throw OpenCodeError::configurationError(description + QStringLiteral(" exists but is not a directory: ") + target);
        throw OpenCodeError::configurationError(QStringLiteral("Failed to create ") + description + QStringLiteral(": ")
                                                + error.description());
    }
}

void createEmptyFile(const QString &path)
{
    FileOps::makeFolders(QFileInfo(path).absolutePath());
    AtomicFile::write(path, QByteArray());
}

std::optional<QString> workspaceProfile(const QString &workspacePath)
{
    QByteArray bytes;
    try {
        bytes = BoundedFile::read(QDir(workspacePath).filePath(QStringLiteral("workspace.json")), workspaceMetadataMaxBytes);
    } catch (const FileSystemError &error) {
        if (error.kind() == FileSystemError::Kind::tooLarge)
            LoggingService::warn(QStringLiteral("OpenCodeManager"),
                                 error.description() + QStringLiteral("; the workspace is started as an editor workspace"));
        return std::nullopt;
    }
    const nlohmann::json document = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!document.is_object())
        return std::nullopt;
    const auto profile = document.find("workspaceProfile");
    if (profile == document.end() || !profile->is_string())
        return std::nullopt;
    return Text::trimmingWhitespaceAndNewlines(QString::fromStdString(profile->get<std::string>()));
}

QString finalCutInstructionsText()
{
    const QStringList lines{
        QStringLiteral("# Quorvel Final Cut Instructions"),
        QString(),
        QStringLiteral("You are running inside a Quorvel Final Cut sidecar workspace."),
        QString(),
        QStringLiteral("- Treat Final Cut Pro as the source of truth. Local FCPXML files are explicit exports, candidates, and proposals."),
        QStringLiteral("- Your stable anchor is the env var `QUORVEL_FCP_THREAD_ID` — the ID of this chat thread, set every turn and never changing for its life. It keys your turn-start snapshot directory `fcp/threads/$QUORVEL_FCP_THREAD_ID/`. `library.fcpxml` is always there: a full turn-start dump of the whole Library the user is working in (comprehensive but large, holding every Event and Project). `project.fcpxml` is sometimes there: a best-effort snapshot of the Project the user had open at the start of your most recent turn — a helpful hint for interpreting the request, not gospel, and its absence does not mean no Project exists. Both are stale turn-start snapshots: read them for orientation, but never pass them to tools or use them as a candidate basis; get fresh FCPXML with `get_fcpxml`."),
        QStringLiteral("- Read `FCPXML_SPEC.md` and `ASSET_MANIFEST.md` before making timeline edits."),
        QStringLiteral("- Use FCPXML tools for timeline authority: `get_fcpxml`, `fcp_captions`, `captions_to_fcpxml_titles`, `normalize_fcpxml_times`, `validate_fcpxml`, `propose_fcpxml_project`, `render_fcpxml_project`, and `list_fcpxml_projects`. For available media, read `ASSET_MANIFEST.md` (broker Discovery owns it); do not scrape Library FCPXML for an inventory."),
        QStringLiteral("- Tool names in instructions are friendly aliases. When making a function/tool call, use the exact registered tool name shown by the harness, and do not write JSON-looking tool call transcripts such as `Assistant tool calls:` in chat text."),
        QStringLiteral("- Before calling `propose_fcpxml_project`, write the candidate to an explicit workspace-relative `.fcpxml` path under `fcp/proposals/` and pass that path with an explicit project name."),
        QStringLiteral("- Do not use YAML draft tools such as `get_draft`, `edit_draft`, `validate_draft`, or `render_draft`."),
        QStringLiteral("- Regular Quorvel media tools are still available for assets and analysis, including `elevenlabs`, `ffmpeg`, `multimodal_summarizer`, and `search_voice_library`. Use `fcp_captions` for Final Cut timeline captions. Do not use `clean_voice` in Final Cut workspaces."),
        QStringLiteral("- Load `.opencode/skills/final-cut-pro-user-guide` when the user asks how to use Final Cut Pro, what a Final Cut feature/menu/shortcut does, or needs product behavior context. Keep `FCPXML_SPEC.md` and the FCPXML tools as the source of truth for XML authoring."),
        QStringLiteral("- Load `.opencode/skills/openrouter-media` for generated images, image edits, generated video, image-to-video, or generated B-roll. Follow its authenticated request, decoding, and polling recipes exactly; never call OpenRouter directly or ask for `OPENROUTER_API_KEY`. Write outputs under `assets/image/` or `assets/video/` so FCPXML proposals can reference them."),
        elevenLabsLine(),
        QStringLiteral("- Saving a generated file under `assets/` only stages it in the sidecar workspace. It does not by itself make the user see it in Final Cut. When the user asks you to make a graphic, animation, sticker, generated clip, title, sound, or other media for their Final Cut work, complete the handoff into Final Cut unless they explicitly ask for only a reusable file: use an FCPXML proposal for timeline placement, or use `add_asset_to_fcp_event` when the output should simply appear as a reusable browser clip in the active Event."),
        QStringLiteral("- When answering user-facing asset questions, lead with `asset.display_name`, FCP `<asset name>`, or timeline clip names. Use FCP ids, uids, source paths, and hash-like filenames only as secondary references in parentheses. Never describe assets by ids alone."),
        QStringLiteral("- Validate candidate FCPXML before proposing it. Warnings should block proposals unless the user explicitly accepts warning-level validation."),
        QStringLiteral("- Proposals import as new Final Cut projects in the same Event. Never assume you can mutate the open project directly."),
        QStringLiteral("- Name proposed projects semantically based on the edit."),
        QStringLiteral("- When you created media for Final Cut, tell the user where it is visible in Final Cut, such as the proposed project name or the Event it was added to. Do not only say it was saved to `assets/...`."),
    };
    return lines.join(QLatin1Char('\n'));
}

QString editorInstructionsText()
{
    const QStringList lines{
        QStringLiteral("# Quorvel OpenCode Instructions"),
        QString(),
        QStringLiteral("- If the Remotion skill exists at `.opencode/skills/remotion-best-practices`, load it at the start of the session using the `skill` tool."),
        QStringLiteral("- If other Remotion-related skills exist (for example `remotion`, `3d`, `mediabunny`), only load them when the task specifically requires them."),
        QStringLiteral("- The Remotion template project lives at `.quorvel/remotion`. Render outputs into `assets/video/` and reference them like any other asset."),
        QStringLiteral("- If the social-media-coach skill exists at `.opencode/skills/social-media-coach`, load it when the user asks about social media content, hooks, viral strategies, or personal branding."),
        QStringLiteral("- If the quorvel-user-guide-and-faqs skill exists at `.opencode/skills/quorvel-user-guide-and-faqs`, load it when the user asks how to use the Quorvel GUI, where to click, or asks app navigation FAQs."),
        QStringLiteral("- The quorvel-user-guide-and-faqs skill is only for answering end-user GUI FAQs. Do not use it as instructions for operating as an AI agent."),
        QStringLiteral("- If the final-cut-pro-user-guide skill exists at `.opencode/skills/final-cut-pro-user-guide`, load it when the user asks how to use Final Cut Pro, what a Final Cut feature/menu/shortcut does, or needs Final Cut product behavior context."),
        QStringLiteral("- If the frame-inspection-overlay skill exists at `.opencode/skills/frame-inspection-overlay`, load it when you need to inspect where a subject or crop candidate sits inside Quorvel's normalized top-left `[0,1]` coordinate system. Prefer `$QUORVEL_NODE .quorvel/tools/annotate_frames.js` over manual pixel math for these cases."),
        QStringLiteral("- Load `.opencode/skills/generate-tools-guide` when the user asks which generative tools, tasks, models, or args are supported, or when you need to perform a generative task."),
        QStringLiteral("- Use `node .quorvel/tools/generate.js --help` to inspect the unified generative entry point. For most multi-task families, pass `--task` explicitly. `edit_image` is the one special case: omit `--task` for the default prompt-based edit flow, or pass `--task multiple_angles` for the non-default branch. If the selected task supports more than one model, pass `--model` explicitly. Always pass `--filepath` with a workspace-relative destination like `AgentDownloads/out.png` or `assets/image/out.png`. If you include an extension, it must match the family output type. Most asset inputs must be existing files under `assets/...`; the one exception is `remove_background --input_path_or_url`, which may also be an HTTP(S) URL. Do not use `--mode`."),
        QStringLiteral("- Do not look for direct OpenCode generative tools. Quorvel generative work should flow through `.quorvel/tools/generate.js` plus the generate-tools-guide skill."),
        QStringLiteral("- If the music-analysis skill exists at `.opencode/skills/music-analysis`, load it when you need precise beat/tempo/drop/energy analysis of music files. The multimodal summarizer is NOT reliable for quantitative music analysis (beats, BPM, drops, energy) — it handles qualitative aspects (genre, mood, lyrics) but you MUST use Python with librosa for any quantitative timing data. Install librosa into the workspace venv if needed."),
        elevenLabsLine(),
    };
    return lines.join(QLatin1Char('\n'));
}

QString writeFinalCutInstructionsFile(const QString &filePath)
{
    try {
        AtomicFile::write(filePath, finalCutInstructionsText().toUtf8());
    } catch (const std::exception &error) {
        throw OpenCodeError::configurationError(QStringLiteral("Failed to write Final Cut instructions file: ") + errorText(error));
    }
    return QString::fromLatin1(instructionsRelativePath);
}

QString writeInstructionsFile(const QString &workspacePath)
{
    const QString filePath = ensureWorkspaceDirectory(workspacePath, QStringLiteral(".opencode"), QStringLiteral("OpenCode project directory"))
                             + QLatin1Char('/') + QFileInfo(QString::fromLatin1(instructionsRelativePath)).fileName();
    if (workspaceProfile(workspacePath) == QLatin1String(finalCutProfile))
        return writeFinalCutInstructionsFile(filePath);
    try {
        AtomicFile::write(filePath, editorInstructionsText().toUtf8());
    } catch (const std::exception &error) {
        throw OpenCodeError::configurationError(QStringLiteral("Failed to write instructions file: ") + errorText(error));
    }
    return QString::fromLatin1(instructionsRelativePath);
}

bool removeLegacyReasoningAdvisor(const QString &workspacePath, bool writesLog)
{
    const QString path = legacyAdvisorPath(workspacePath);
    if (!QFileInfo::exists(path))
        return false;
    QByteArray bytes;
    try {
        // The file may be the user's own, of any length: read whole while the machine can hold
        // it and its decoded text.
        bytes = BoundedFile::read(path, MachineMemory::physicalBytes() / 8);
    } catch (const FileSystemError &error) {
        throw OpenCodeError::configurationError(QStringLiteral("Failed to inspect legacy reasoning-advisor file: ")
                                                + error.description());
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        throw OpenCodeError::configurationError(
            QStringLiteral("Failed to inspect legacy reasoning-advisor file: the file is not UTF-8 text"));
    static const QStringList markers{
        QStringLiteral("model: openrouter/x-ai/grok-4.5"), QStringLiteral("You are the **reasoning-advisor**"),
        QStringLiteral("Escalation expert for the hardest problems the driver is stuck on"),
        QStringLiteral("The main agent sees ONLY your final message")};
    for (const QString &marker : markers) {
        if (!text.contains(marker)) {
            managerLog(writesLog, QStringLiteral("[OpenCodeManager] Preserving user-authored reasoning-advisor.md"));
            return false;
        }
    }
    if (::unlink(QFile::encodeName(path).constData()) != 0)
        throw OpenCodeError::configurationError(QStringLiteral("Failed to remove legacy reasoning-advisor file: ")
                                                + FileSystemError::fromErrno(path, QStringLiteral("Removing")).description());
    managerLog(writesLog, QStringLiteral("[OpenCodeManager] Removed legacy Quorvel reasoning-advisor.md"));
    return true;
}

} // namespace quorvel::OpenCodeWorkspaceFiles
