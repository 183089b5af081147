// Agent hooks, the Claude file suggestion, the git marker and the managed lines of ignore files.
#include "shared/runtimes/TerminalModePrologue.h"

#include "platform/foundation/FileOps.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/runtimes/TerminalModePrologueSupport.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace quorvel::TerminalModePrologue {

using namespace detail;

namespace {

const QString projectRoot = QStringLiteral("${CLAUDE_PROJECT_DIR:-$(git rev-parse --show-toplevel 2>/dev/null || pwd)}");

void deployHookScript(const QString &workspace, const QString &name, const QString &text, const QString &successText,
                      const QString &failureText)
{
    try {
        const QString script = makeFolderInside(workspace, QStringLiteral(".quorvel/hooks")) + QLatin1Char('/') + name;
        itemInside(workspace, QStringLiteral(".quorvel/hooks/") + name);
        writeFileAtomically(script, text.toUtf8(), 0755);
        log(successText + script);
    } catch (const std::exception &error) {
        log(failureText + describe(error));
    }
}

// A missing or empty file is an empty object. A file that cannot be read, is not valid JSON or
// holds JSON of another shape than an object throws, so the settings file is never overwritten:
// its content, whatever it is, is the user's. Numbers keep their digits (a 64-bit identifier
// is not rounded to a double).
nlohmann::json loadJSONObject(const QString &path)
{
    const std::optional<QString> text = readTextFile(path);
    if (!text || text->isEmpty())
        return nlohmann::json::object();
    const QByteArray bytes = text->toUtf8();
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const nlohmann::json::exception &error) {
        throw StepError(path + QStringLiteral(" is not valid JSON: ") + QString::fromUtf8(error.what()));
    }
    if (!document.is_object())
        throw StepError(path + QStringLiteral(" does not hold a JSON object"));
    return document;
}

void writeJSONObject(const QString &path, const nlohmann::json &object)
{
    // The object's keys are kept sorted, so the file is written with sorted keys.
    writeFileAtomically(path, QByteArray::fromStdString(object.dump(4)) + '\n');
}

bool isListOfObjects(const nlohmann::json &value)
{
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const nlohmann::json &item) { return item.is_object(); });
}

// Adds the UserPromptSubmit entry running `command` once to the hooks of `file`.
void addPromptHook(const QString &file, const QString &command, bool withMatcher)
{
    nlohmann::json settings = loadJSONObject(file);
    const std::string commandText = command.toStdString();
    nlohmann::json hooks = settings.contains("hooks") && settings["hooks"].is_object() ? settings["hooks"] : nlohmann::json::object();
    nlohmann::json entries = hooks.contains("UserPromptSubmit") && isListOfObjects(hooks["UserPromptSubmit"])
        ? hooks["UserPromptSubmit"]
        : nlohmann::json::array();
    const bool present = std::any_of(entries.begin(), entries.end(), [&](const nlohmann::json &entry) {
        const auto inner = entry.find("hooks");
        if (inner == entry.end() || !isListOfObjects(*inner))
            return false;
        return std::any_of(inner->begin(), inner->end(), [&](const nlohmann::json &hook) {
            return hook.value("type", nlohmann::json()) == "command" && hook.value("command", nlohmann::json()) == commandText;
        });
    });
    if (!present) {
        nlohmann::json entry{{"hooks", nlohmann::json::array({{{"type", "command"}, {"command", commandText}}})}};
        if (withMatcher)
            entry["matcher"] = "";
        entries.push_back(std::move(entry));
    }
    hooks["UserPromptSubmit"] = std::move(entries);
    settings["hooks"] = std::move(hooks);
    writeJSONObject(file, settings);
}

// "[name]" or "[[name]]" with blanks inside and a trailing comment allowed: the table's name.
std::optional<QString> tableHeaderName(const QString &trimmed)
{
    if (!trimmed.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const bool arrayTable = trimmed.startsWith(QStringLiteral("[["));
    const qsizetype close = trimmed.indexOf(arrayTable ? QStringLiteral("]]") : QStringLiteral("]"));
    if (close < 0)
        return std::nullopt;
    const QString rest = trimmed.mid(close + (arrayTable ? 2 : 1)).trimmed();
    if (!rest.isEmpty() && !rest.startsWith(QLatin1Char('#')))
        return std::nullopt;
    QString name = trimmed.mid(arrayTable ? 2 : 1, close - (arrayTable ? 2 : 1)).trimmed();
    if (name.size() >= 2 && (name.front() == QLatin1Char('"') || name.front() == QLatin1Char('\'')) && name.back() == name.front())
        name = name.mid(1, name.size() - 2);
    return arrayTable ? QStringLiteral("[") + name + QStringLiteral("]") : name;
}

bool isCodexHooksKey(const QString &trimmed)
{
    return trimmed.section(QLatin1Char('='), 0, 0).trimmed() == QLatin1String("codex_hooks") && trimmed.contains(QLatin1Char('='));
}

QString trimmedOfBlanks(const QString &line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(line.at(start)))
        ++start;
    while (end > start && blank(line.at(end - 1)))
        --end;
    return line.mid(start, end - start);
}

} // namespace

QString codexFilePickerWhitelistBlock()
{
    return QStringList{QString::fromLatin1(codexWhitelistBeginMarker),
                       QStringLiteral("# Codex terminal mode: hide everything from the @ file picker except"),
                       QStringLiteral("# the Quorvel-supported mentionable files/trees."),
                       QStringLiteral("/*"),
                       QStringLiteral("!/active_segment"),
                       QStringLiteral("!/playhead_time"),
                       QStringLiteral("!/tracks/"),
                       QStringLiteral("!/tracks/**"),
                       QStringLiteral("!/assets/"),
                       QStringLiteral("!/assets/**"),
                       QStringLiteral("!/docs/"),
                       QStringLiteral("!/docs/**"),
                       QStringLiteral("!/scripts/"),
                       QStringLiteral("!/scripts/**"),
                       QString::fromLatin1(codexWhitelistEndMarker)}
               .join(QLatin1Char('\n'))
           + QLatin1Char('\n');
}

QStringList ignoreEntries()
{
    return {QStringLiteral(".opencode/"),        QStringLiteral(".opencode_data/"), QStringLiteral(".opencode_config/"),
            QStringLiteral(".opencode_cache/"),  QStringLiteral(".opencode_state/"), QStringLiteral(".opencode_home/"),
            QStringLiteral("opencode.json"),     QStringLiteral("start_opencode.sh"), QStringLiteral("generate_page_state.json"),
            QStringLiteral(".current_spec.yaml"), QStringLiteral(".project_metadata.json"), QStringLiteral(".claude/"),
            QStringLiteral(".DS_Store")};
}

QString claudePromptHookCommand()
{
    return QStringLiteral("\"$QUORVEL_NODE\" \"") + projectRoot + QStringLiteral("/.quorvel/hooks/refresh_asset_manifest.js\"");
}

QString claudeFileSuggestionCommand()
{
    return QStringLiteral("\"$QUORVEL_NODE\" \"") + projectRoot + QStringLiteral("/.quorvel/hooks/file_suggestion.js\"");
}

QString codexPromptHookCommand()
{
    return QStringLiteral("node \"$(git rev-parse --show-toplevel 2>/dev/null || pwd)/.quorvel/hooks/refresh_asset_manifest.js\"");
}

void deployAssetManifestHookScript(const QString &workspace)
{
    deployHookScript(workspace, QStringLiteral("refresh_asset_manifest.js"), assetManifestHookScript(),
                     QStringLiteral("Deployed asset manifest hook script to "),
                     QStringLiteral("Failed to deploy asset manifest hook script: "));
}

void deployFileSuggestionScript(const QString &workspace)
{
    deployHookScript(workspace, QStringLiteral("file_suggestion.js"), fileSuggestionScript(),
                     QStringLiteral("Deployed file suggestion whitelist script to "),
                     QStringLiteral("Failed to deploy file suggestion script: "));
}

void installClaudeUserPromptSubmitHook(const QString &workspace)
{
    try {
        makeFolderInside(workspace, QStringLiteral(".claude"));
        addPromptHook(itemInside(workspace, QStringLiteral(".claude/settings.json")), claudePromptHookCommand(), true);
        log(QStringLiteral("Installed Claude UserPromptSubmit manifest hook"));
    } catch (const std::exception &error) {
        log(QStringLiteral("Failed to install Claude UserPromptSubmit hook: ") + describe(error));
    }
}

void installClaudeFileSuggestion(const QString &workspace)
{
    try {
        makeFolderInside(workspace, QStringLiteral(".claude"));
        const QString file = itemInside(workspace, QStringLiteral(".claude/settings.json"));
        nlohmann::json settings = loadJSONObject(file);
        settings["fileSuggestion"] = {{"type", "command"}, {"command", claudeFileSuggestionCommand().toStdString()}};
        writeJSONObject(file, settings);
        log(QStringLiteral("Installed Claude fileSuggestion whitelist"));
    } catch (const std::exception &error) {
        log(QStringLiteral("Failed to install Claude fileSuggestion: ") + describe(error));
    }
}

QString configWithCodexHooksEnabled(const QString &text)
{
    const QString enabled = QStringLiteral("codex_hooks = true");
    const QStringList lines = text.split(QLatin1Char('\n'));
    QStringList result;
    bool inFeatures = false;
    bool sawFeatures = false;
    bool wroteEnabled = false;
    for (const QString &line : lines) {
        const QString trimmed = trimmedOfBlanks(line);
        if (const std::optional<QString> header = tableHeaderName(trimmed)) {
            if (inFeatures && !wroteEnabled) {
                result.append(enabled);
                wroteEnabled = true;
            }
            inFeatures = *header == QLatin1String("features");
            sawFeatures = sawFeatures || inFeatures;
            result.append(line);
            continue;
        }
        if (inFeatures && isCodexHooksKey(trimmed)) {
            result.append(enabled);
            wroteEnabled = true;
            continue;
        }
        result.append(line);
    }
    if (inFeatures && !wroteEnabled)
        result.append(enabled);
    if (!sawFeatures) {
        if (!result.isEmpty() && !result.last().isEmpty())
            result.append(QString());
        result << QStringLiteral("[features]") << enabled;
    }
    return Text::trimmingCharacter(result.join(QLatin1Char('\n')), QLatin1Char('\n')) + QLatin1Char('\n');
}

void installCodexUserPromptSubmitHook(const QString &workspace)
{
    try {
        makeFolderInside(workspace, QStringLiteral(".codex"));
        const QString config = itemInside(workspace, QStringLiteral(".codex/config.toml"));
        writeFileAtomically(config, configWithCodexHooksEnabled(readTextFile(config).value_or(QString())).toUtf8());
        addPromptHook(itemInside(workspace, QStringLiteral(".codex/hooks.json")), codexPromptHookCommand(), false);
        log(QStringLiteral("Installed Codex UserPromptSubmit manifest hook"));
    } catch (const std::exception &error) {
        log(QStringLiteral("Failed to install Codex UserPromptSubmit hook: ") + describe(error));
    }
}

void ensureGitMarker(const QString &workspace)
{
    try {
        const QString head = itemInside(workspace, QStringLiteral(".git/HEAD"));
        if (FileOps::itemExists(head))
            return;
        makeFolderInside(workspace, QStringLiteral(".git"));
        writeFileAtomically(head, "ref: refs/heads/main\n");
        log(QStringLiteral("Created minimal .git/HEAD in workspace"));
    } catch (const std::exception &error) {
        log(QStringLiteral("Failed to create .git marker: ") + describe(error));
    }
}

QString textWithoutManagedBlock(const QString &text, const QString &beginMarker, const QString &endMarker)
{
    // Each end marker closes the nearest begin marker before it (and after the block before):
    // an unmatched begin marker earlier in the file never makes the user's lines after it part
    // of the block. An end marker with no begin marker before it stays as it is, and the search
    // goes on after it, so a block behind it is still found and each upsert writes it once.
    QString result;
    qsizetype from = 0;
    for (qsizetype end = text.indexOf(endMarker); end >= 0; end = text.indexOf(endMarker, end + endMarker.size())) {
        const qsizetype begin = text.lastIndexOf(beginMarker, end);
        if (begin < from || begin + beginMarker.size() > end)
            continue;
        qsizetype stop = end + endMarker.size();
        if (stop < text.size() && text.at(stop) == QLatin1Char('\n'))
            ++stop;
        result += text.mid(from, begin - from);
        from = stop;
    }
    if (from == 0)
        return text;
    result += text.mid(from);
    while (result.contains(QStringLiteral("\n\n\n")))
        result.replace(QStringLiteral("\n\n\n"), QStringLiteral("\n\n"));
    return result;
}

void removeManagedBlock(const QString &fileName, const QString &beginMarker, const QString &endMarker,
                        const QString &workspace)
{
    try {
        const QString file = itemInside(workspace, fileName);
        const std::optional<QString> text = readTextFile(file);
        if (!text)
            return;
        const QString result = textWithoutManagedBlock(*text, beginMarker, endMarker);
        if (result != *text)
            writeFileAtomically(file, result.toUtf8());
    } catch (const std::exception &error) {
        log(QStringLiteral("Failed to remove managed block from ") + fileName + QStringLiteral(": ") + describe(error));
    }
}

void upsertManagedBlock(const QString &fileName, const QString &beginMarker, const QString &endMarker,
                        const QString &block, const QString &workspace)
{
    try {
        const QString file = itemInside(workspace, fileName);
        QString text = textWithoutManagedBlock(readTextFile(file).value_or(QString()), beginMarker, endMarker);
        // Exactly one empty line before the block, however many the removal left: a second
        // preparation then writes the same file as the first.
        while (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        if (!text.isEmpty())
            text += QStringLiteral("\n\n");
        writeFileAtomically(file, (text + block).toUtf8());
    } catch (const std::exception &error) {
        log(QStringLiteral("Failed to upsert managed block in ") + fileName + QStringLiteral(": ") + describe(error));
    }
}

void appendLineIfMissing(const QString &fileName, const QString &line, const QString &workspace)
{
    try {
        const QString file = itemInside(workspace, fileName);
        const std::optional<QString> text = readTextFile(file);
        if (!text) {
            writeFileAtomically(file, (line + QLatin1Char('\n')).toUtf8());
            log(QStringLiteral("Created ") + fileName + QStringLiteral(" with '") + line + QLatin1Char('\''));
            return;
        }
        const QStringList lines = text->split(QLatin1Char('\n'));
        if (std::any_of(lines.begin(), lines.end(), [&](const QString &existing) { return trimmedOfBlanks(existing) == line; }))
            return;
        QString updated = *text;
        if (!updated.endsWith(QLatin1Char('\n')))
            updated += QLatin1Char('\n');
        writeFileAtomically(file, (updated + line + QLatin1Char('\n')).toUtf8());
        log(QStringLiteral("Added '") + line + QStringLiteral("' to ") + fileName);
    } catch (const std::exception &error) {
        log(QStringLiteral("Failed to update ") + fileName + QStringLiteral(": ") + describe(error));
    }
}

void ensureIgnoreEntries(const QStringList &fileNames, const QString &workspace)
{
    for (const QString &fileName : fileNames)
        for (const QString &entry : ignoreEntries())
            appendLineIfMissing(fileName, entry, workspace);
}

void upsertCodexFilePickerWhitelist(const QString &workspace)
{
    upsertManagedBlock(QStringLiteral(".gitignore"), QString::fromLatin1(codexWhitelistBeginMarker),
                       QString::fromLatin1(codexWhitelistEndMarker), codexFilePickerWhitelistBlock(), workspace);
}

void removeClaudeIgnore(const QString &workspace)
{
    try {
        const QString file = itemInside(workspace, QStringLiteral(".claudeignore"));
        if (!FileOps::itemExists(file))
            return;
        removeItem(file);
        log(QStringLiteral("Removed .claudeignore"));
    } catch (const std::exception &error) {
        log(QStringLiteral("Failed to remove .claudeignore: ") + describe(error));
    }
}

} // namespace quorvel::TerminalModePrologue
