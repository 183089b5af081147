// The "Workspace CLI Tool Reference" section built from the tool scripts' own help texts.
#include "shared/runtimes/TerminalModePrologue.h"

#include "platform/foundation/IcuRegex.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/runtimes/TerminalModePrologueSupport.h"

#include <QMap>

namespace quorvel::TerminalModePrologue {

using namespace detail;

namespace {

const QStringList alwaysRequiredNames{QStringLiteral("input_file"), QStringLiteral("source"),
                                      QStringLiteral("source_fcpxml_path"), QStringLiteral("fcpxml_path"),
                                      QStringLiteral("captions_file"), QStringLiteral("tool"), QStringLiteral("filepath")};

// ICU's expressions, run by ICU: a help text's no-break spaces are white space in them.
const IcuRegex &optionLinePattern()
{
    static const IcuRegex pattern(QStringLiteral(R"(^\s*--([A-Za-z0-9][A-Za-z0-9_-]*)(?:\s+<([^>\s]+)>)?(\s*)(\S.*)?$)"));
    return pattern;
}

const IcuRegex &usageOptionPattern()
{
    static const IcuRegex pattern(QStringLiteral(R"(--([A-Za-z0-9][A-Za-z0-9_-]*)(?:[ =]([^\s\]]+))?)"));
    return pattern;
}

bool mentionsRequired(const QString &description)
{
    static const IcuRegex pattern(QStringLiteral(R"(required(?!\s+(?:for|when|if|only|unless|until)\b))"));
    return pattern.firstMatch(description.toLower()).has_value();
}

// The arguments in the order their names first appeared.
struct ArgumentTable {
    QStringList order;
    QMap<QString, TerminalCLIToolArgument> byName;

    void registerOption(const QString &name, const std::optional<QString> &placeholder, const QString &description)
    {
        TerminalCLIToolArgument argument;
        argument.name = name;
        const auto earlier = byName.constFind(name);
        argument.description = earlier != byName.constEnd() && !earlier->description.isEmpty() ? earlier->description : description;
        argument.type = inferArgumentType(placeholder, name);
        argument.isRequired = mentionsRequired(argument.description) || alwaysRequiredNames.contains(name);
        if (earlier == byName.constEnd())
            order.append(name);
        byName.insert(name, argument);
    }

    QList<TerminalCLIToolArgument> arguments() const
    {
        QList<TerminalCLIToolArgument> result;
        for (const QString &name : order)
            result.append(byName.value(name));
        return result;
    }
};

qsizetype leadingWhitespace(const QString &line)
{
    qsizetype count = 0;
    while (count < line.size() && line.at(count).isSpace())
        ++count;
    return count;
}

void parseOptionLines(const QString &helpText, ArgumentTable &table)
{
    std::optional<QString> pending;
    for (const QString &line : helpText.split(QLatin1Char('\n'))) {
        if (const std::optional<IcuRegex::Match> found = optionLinePattern().firstMatch(line)) {
            const IcuRegex::Match &match = *found;
            const QString name = match.captured(1);
            if (name == QLatin1String("help")) {
                pending.reset();
                continue;
            }
            const std::optional<QString> placeholder = match.hasCaptured(2) ? std::optional(match.captured(2)) : std::nullopt;
            const QString description = match.captured(4).trimmed();
            if (placeholder || description.isEmpty() || match.captured(3).size() >= 2) {
                table.registerOption(name, placeholder, description);
                pending = name;
            } else {
                pending.reset();
            }
            continue;
        }
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty()) {
            pending.reset();
            continue;
        }
        const QString firstWord = trimmed.section(QLatin1Char(' '), 0, 0);
        if (!pending || leadingWhitespace(line) < 4 || trimmed.startsWith(QStringLiteral("--"))
            || trimmed.endsWith(QLatin1Char(':')) || firstWord.endsWith(QStringLiteral(".js"))) {
            pending.reset();
            continue;
        }
        TerminalCLIToolArgument &argument = table.byName[*pending];
        argument.description += (argument.description.isEmpty() ? QString() : QStringLiteral(" ")) + trimmed;
        argument.isRequired = argument.isRequired || mentionsRequired(argument.description);
    }
}

// Whether the text before an option leaves a "[" open.
bool insideBrackets(const QString &before)
{
    const qsizetype open = before.lastIndexOf(QLatin1Char('['));
    return open >= 0 && open > before.lastIndexOf(QLatin1Char(']'));
}

void parseUsageLines(const QString &helpText, ArgumentTable &table)
{
    QStringList usageLines;
    for (const QString &line : helpText.split(QLatin1Char('\n'))) {
        const QString firstWord = line.trimmed().section(QLatin1Char(' '), 0, 0);
        if (firstWord.endsWith(QStringLiteral(".js")))
            usageLines.append(line);
    }
    if (usageLines.isEmpty())
        return;
    QStringList order;
    QMap<QString, std::optional<QString>> values;
    QMap<QString, int> mandatoryLines;
    for (const QString &line : std::as_const(usageLines)) {
        QStringList mandatoryHere;
        for (const IcuRegex::Match &match : usageOptionPattern().allMatches(line)) {
            const QString name = match.captured(1);
            if (name == QLatin1String("help"))
                continue;
            if (!order.contains(name)) {
                order.append(name);
                values.insert(name, match.hasCaptured(2) ? std::optional(match.captured(2)) : std::nullopt);
            }
            if (!insideBrackets(line.left(match.capturedStart(1))) && !mandatoryHere.contains(name))
                mandatoryHere.append(name);
        }
        for (const QString &name : std::as_const(mandatoryHere))
            ++mandatoryLines[name];
    }
    for (const QString &name : std::as_const(order)) {
        TerminalCLIToolArgument argument;
        argument.name = name;
        argument.type = inferArgumentType(values.value(name), name);
        argument.description = table.byName.value(name).description;
        argument.isRequired = mandatoryLines.value(name) == usageLines.size();
        if (!table.order.contains(name))
            table.order.append(name);
        table.byName.insert(name, argument);
    }
}

std::optional<QString> scriptSource(const QString &scriptName)
{
    const QString resources = resourcesDirectory();
    if (resources.isEmpty())
        return std::nullopt;
    try {
        return readTextFile(resources + QStringLiteral("/TerminalModeTools/") + scriptName);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QString quoted(const QString &text)
{
    return QLatin1Char('`') + text + QLatin1Char('`');
}

} // namespace

QStringList cliToolScripts(bool finalCut)
{
    if (finalCut)
        return {QStringLiteral("get_fcpxml.js"), QStringLiteral("validate_fcpxml.js"), QStringLiteral("normalize_fcpxml_times.js"),
                QStringLiteral("propose_fcpxml_project.js"), QStringLiteral("list_fcpxml_projects.js"),
                QStringLiteral("render_fcpxml_project.js"), QStringLiteral("fcp_captions.js"),
                QStringLiteral("captions_to_fcpxml_titles.js"), QStringLiteral("add_asset_to_fcp_event.js"),
                QStringLiteral("elevenlabs.js"), QStringLiteral("multimodal_summarizer.js"), QStringLiteral("annotate_frames.js"),
                QStringLiteral("search_voice_library.js"), QStringLiteral("social_video.js")};
    return {QStringLiteral("get_draft.js"), QStringLiteral("edit_draft.js"), QStringLiteral("validate_draft.js"),
            QStringLiteral("render_draft.js"), QStringLiteral("captions.js"), QStringLiteral("clean_voice.js"),
            QStringLiteral("elevenlabs.js"), QStringLiteral("multimodal_summarizer.js"), QStringLiteral("annotate_frames.js"),
            QStringLiteral("search_voice_library.js"), QStringLiteral("social_video.js")};
}

std::optional<QString> backtickLiteral(const QString &source, const QString &marker)
{
    const qsizetype at = source.indexOf(marker);
    if (at < 0)
        return std::nullopt;
    QString literal;
    for (qsizetype i = at + marker.size(); i < source.size(); ++i) {
        const QChar c = source.at(i);
        if (c == QLatin1Char('\\')) {
            if (++i >= source.size())
                return std::nullopt;
            literal.append(source.at(i));
        } else if (c == QLatin1Char('`')) {
            return literal;
        } else {
            literal.append(c);
        }
    }
    return std::nullopt;
}

std::optional<QString> cliHelpText(const QString &scriptName)
{
    if (const std::optional<QString> own = scriptSource(scriptName))
        if (std::optional<QString> help = backtickLiteral(*own, QStringLiteral("const HELP = `")))
            return help;
    const std::optional<QString> core = scriptSource(QStringLiteral("fcpxml_tool_core.js"));
    if (!core)
        return std::nullopt;
    const QString stem = QString(scriptName).remove(QStringLiteral(".js"));
    if (std::optional<QString> help = backtickLiteral(*core, stem + QStringLiteral(": `")))
        return help;
    return backtickLiteral(*core, QLatin1Char('"') + stem + QStringLiteral("\": `"));
}

QList<TerminalCLIToolArgument> parseArguments(const QString &helpText)
{
    ArgumentTable table;
    parseOptionLines(helpText, table);
    if (table.order.isEmpty())
        parseUsageLines(helpText, table);
    return table.arguments();
}

QString inferArgumentType(const std::optional<QString> &placeholder, const QString &optionName)
{
    if (!placeholder)
        return QStringLiteral("boolean");
    QString value = *placeholder;
    static const QString trimmedCharacters = QStringLiteral("<>\"'");
    while (!value.isEmpty() && trimmedCharacters.contains(value.front()))
        value.remove(0, 1);
    while (!value.isEmpty() && trimmedCharacters.contains(value.back()))
        value.chop(1);
    value = value.toLower();
    const auto containsAny = [&value](std::initializer_list<const char *> words) {
        return std::any_of(words.begin(), words.end(), [&value](const char *word) { return value.contains(QLatin1String(word)); });
    };
    if (value.isEmpty())
        return QStringLiteral("boolean");
    if (value.startsWith(QLatin1Char('[')) || value.startsWith(QLatin1Char('{')))
        return QStringLiteral("json");
    if (containsAny({"path", "file", "/", "."}) || containsAny({"url", "name", "id", "query", "text"}))
        return QStringLiteral("string");
    if (value.contains(QStringLiteral("json")))
        return QStringLiteral("json");
    if (value.contains(QStringLiteral("sec")) || value == QLatin1String("n") || containsAny({"count", "fps", "duration"}))
        return QStringLiteral("number");
    if (optionName.contains(QStringLiteral("json")))
        return QStringLiteral("json");
    return QStringLiteral("string");
}

std::optional<TerminalCLIToolReference> makeToolReference(const QString &scriptName)
{
    const std::optional<QString> help = cliHelpText(scriptName);
    if (!help) {
        log(QStringLiteral("Unable to load CLI help for bundled terminal tool ") + scriptName + QLatin1Char('.'));
        return std::nullopt;
    }
    TerminalCLIToolReference reference;
    reference.scriptName = scriptName;
    reference.toolName = QString(scriptName).remove(QStringLiteral(".js"));
    reference.summary = reference.toolName;
    for (const QString &line : help->split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty())
            continue;
        reference.summary = line.trimmed();
        break;
    }
    const QString dash = QStringLiteral(" \u2014 ");
    if (const qsizetype at = reference.summary.indexOf(dash); at >= 0)
        reference.summary = reference.summary.mid(at + dash.size()).trimmed();
    reference.arguments = parseArguments(*help);
    QStringList parameters;
    for (const TerminalCLIToolArgument &argument : std::as_const(reference.arguments))
        parameters.append(argument.name + (argument.isRequired ? QString() : QStringLiteral("?")) + QStringLiteral(": ")
                          + argument.type);
    reference.signature = reference.toolName + QLatin1Char('(') + parameters.join(QStringLiteral(", ")) + QLatin1Char(')');
    return reference;
}

QString appendCLIToolReference(const QString &text, bool finalCut)
{
    QStringList lines;
    for (const QString &script : cliToolScripts(finalCut)) {
        const std::optional<TerminalCLIToolReference> reference = makeToolReference(script);
        if (!reference)
            continue;
        lines << QString() << QStringLiteral("### ") + quoted(reference->toolName) << QString()
              << QStringLiteral("Description: ") + reference->summary << QString() << QStringLiteral("Native-style signature:")
              << quoted(reference->signature) << QString() << QStringLiteral("CLI command:")
              << quoted(QStringLiteral("$QUORVEL_NODE .quorvel/tools/") + reference->scriptName + QStringLiteral(" ..."));
        if (reference->arguments.isEmpty())
            continue;
        lines << QString() << QStringLiteral("Arguments:");
        for (const TerminalCLIToolArgument &argument : std::as_const(reference->arguments))
            lines << QStringLiteral("- ") + quoted(argument.name) + QStringLiteral(" (") + quoted(argument.type)
                         + QStringLiteral(", ") + (argument.isRequired ? QStringLiteral("required") : QStringLiteral("optional"))
                         + QStringLiteral("): ")
                         + (argument.description.isEmpty() ? QStringLiteral("See the command help for details.") : argument.description);
    }
    if (lines.isEmpty())
        return text;
    lines.prepend(QStringLiteral("These `.quorvel/tools/*.js` scripts are shell commands, not native mounted tool calls. Treat this "
                                 "auto-generated section as the CLI equivalent of a tool schema, and invoke commands with "
                                 "`$QUORVEL_NODE .quorvel/tools/<script>.js ...`."));
    lines.prepend(QString());
    lines.prepend(QStringLiteral("## Workspace CLI Tool Reference"));
    return Text::trimmingWhitespaceAndNewlines(text) + QStringLiteral("\n\n") + lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace quorvel::TerminalModePrologue
