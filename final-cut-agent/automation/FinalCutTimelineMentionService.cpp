/*
 * Asks the Lua runtime about Final Cut's current timeline selection and turns its loosely typed
 * reply into checked values. Both reads send a chunk naming one operation through the evaluator,
 * and runOperation turns evaluator failures and replies without success into a ServiceError before
 * any other field is used. The helpers accept a field by its QVariant type, so a missing or
 * wrongly typed value ends in an error and not in a silent zero. A selection is resolved as a
 * whole or not at all.
 */
#include "final-cut-agent/automation/FinalCutTimelineMentionService.h"

#include "final-cut-agent/automation/QuorvelCommandPostRuntimeCoordinator.h"
#include "platform/foundation/NumberParsing.h"
#include "platform/foundation/TextUtilities.h"

#include <QVariantList>
#include <QVariantMap>

#include <cmath>
#include <limits>
#include <optional>

namespace quorvel {

using ServiceError = FinalCutTimelineMentionService::ServiceError;

namespace {

// The unresolved pair answers a reply without a project name or without a proper list of clip
// tables; the invalid-clip pair answers a table that candidateFrom refuses.
const QString unresolvedCode = QStringLiteral("unresolved_current_selection");
const QString unresolvedMessage = QStringLiteral("Final Cut did not expose a named project with selected timeline clips.");
const QString invalidClipCode = QStringLiteral("invalid_current_selection_clip");
const QString invalidClipMessage = QStringLiteral("A selected Final Cut clip did not expose usable name or geometry.");

bool isText(const QVariant &value) { return value.typeId() == QMetaType::QString; }
bool isBoolean(const QVariant &value) { return value.typeId() == QMetaType::Bool; }

// Just these two types count as numbers, so a QVariant holding a plain int is refused.
bool isNumber(const QVariant &value)
{
    return value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Double;
}

// Booleans read as 1 or 0; texts only when they are one whole decimal literal (no hexadecimal,
// "inf" or "nan").
std::optional<double> readNumber(const QVariant &value)
{
    if (isNumber(value) || isBoolean(value))
        return value.toDouble();
    if (isText(value))
        return parseDecimalDouble(value.toString());
    return std::nullopt;
}

std::optional<qint64> readCount(const QVariant &value)
{
    if (value.typeId() == QMetaType::LongLong)
        return value.toLongLong();
    if (value.typeId() == QMetaType::Double) {
        const double number = std::trunc(value.toDouble());
        // Outside this range the cut value does not fit a 64-bit integer.
        if (!std::isfinite(number) || number < -9.2e18 || number > 9.2e18)
            return std::nullopt;
        return qint64(number);
    }
    if (isText(value))
        return parseDecimalInt64(value.toString());
    return std::nullopt;
}

std::optional<QString> trimmedName(const QVariant &value)
{
    if (!isText(value))
        return std::nullopt;
    QString name = Text::trimmingWhitespaceAndNewlines(value.toString());
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

// A text is never success, not even "true", and neither is a missing value.
bool isSuccess(const QVariant &value)
{
    if (isBoolean(value))
        return value.toBool();
    if (isNumber(value))
        return value.toDouble() != 0;
    return false;
}

// Yields nothing unless the name, the frame and all six numbers are usable. The frame serves as a
// check only: the candidate carries just name, start and duration. Start and duration need only be
// finite, so zero or negative values pass.
std::optional<FCPCurrentSelectionCandidate> candidateFrom(const QVariant &clipValue)
{
    const QVariantMap clip = clipValue.toMap();
    const auto name = trimmedName(clip.value(QStringLiteral("name")));
    const QVariant frameValue = clip.value(QStringLiteral("frame"));
    if (!name || frameValue.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap frame = frameValue.toMap();
    const auto x = readNumber(frame.value(QStringLiteral("x")));
    const auto y = readNumber(frame.value(QStringLiteral("y")));
    const auto width = readNumber(frame.value(QStringLiteral("width")));
    const auto height = readNumber(frame.value(QStringLiteral("height")));
    const auto start = readNumber(clip.value(QStringLiteral("normalized_timeline_start")));
    const auto duration = readNumber(clip.value(QStringLiteral("normalized_duration")));
    // Finiteness is tested before the size check because a NaN width would slip through it: NaN <=
    // 0 is false.
    for (const auto &number : {x, y, width, height, start, duration})
        if (!number || !std::isfinite(*number))
            return std::nullopt;
    if (*width <= 0 || *height <= 0)
        return std::nullopt;
    return FCPCurrentSelectionCandidate{*name, *start, *duration};
}

} // namespace

// m_what is built from the member because the parameter has already been moved from. Members
// initialise in declaration order, so m_message must stay declared ahead of m_what.
ServiceError::ServiceError(Kind kind, QString code, QString message)
    : m_kind(kind), m_code(std::move(code)), m_message(std::move(message)), m_what(m_message.toStdString())
{
}

ServiceError ServiceError::invalidRequest(QString code, QString message)
{
    return {Kind::invalidRequest, std::move(code), std::move(message)};
}

ServiceError ServiceError::runtimeUnavailable(QString message)
{
    return {Kind::runtimeUnavailable, {}, std::move(message)};
}

ServiceError ServiceError::invalidRuntimeReply()
{
    return {Kind::invalidRuntimeReply, {},
            QStringLiteral("The embedded Final Cut selection runtime returned an invalid response.")};
}

FinalCutTimelineMentionService::FinalCutTimelineMentionService()
    : FinalCutTimelineMentionService(
          [](const QString &chunk) { return QuorvelCommandPostRuntimeCoordinator::shared().evaluateLua(chunk); })
{
}

FinalCutTimelineMentionService::FinalCutTimelineMentionService(Evaluator evaluator)
    : m_evaluate(std::move(evaluator))
{
}

QString FinalCutTimelineMentionService::chunkFor(const QString &operation)
{
    // The operation names are this service's own constants, never outside text.
    return QStringLiteral("local mentions = require(\"quorvel.timeline_mentions\")\n"
                          "return mentions.dispatch({ operation = \"%1\" })\n")
        .arg(operation);
}

// Returns only a map whose success entry held; the callers still have to check each field they
// take from it.
QVariantMap FinalCutTimelineMentionService::runOperation(const QString &operation) const
{
    QVariant result;
    try {
        result = m_evaluate(chunkFor(operation));
    } catch (const QuorvelCommandPostRuntimeError &error) {
        throw ServiceError::runtimeUnavailable(error.description());
    } catch (const QuorvelCommandPostRuntimeCoordinator::RuntimeError &error) {
        throw ServiceError::runtimeUnavailable(error.description());
    } catch (const ServiceError &) {
        // Stands before the std::exception clause so that a ServiceError thrown by the evaluator
        // keeps its kind and code.
        throw;
    } catch (const std::exception &error) {
        throw ServiceError::runtimeUnavailable(QString::fromUtf8(error.what()));
    }
    if (result.typeId() != QMetaType::QVariantMap)
        throw ServiceError::invalidRuntimeReply();
    QVariantMap reply = result.toMap();
    if (!isSuccess(reply.value(QStringLiteral("success")))) {
        // Without an error table this map is empty and both fallbacks apply. They work separately:
        // an error with a code but no message keeps its code and gets the general message.
        const QVariantMap error = reply.value(QStringLiteral("error")).toMap();
        const QVariant code = error.value(QStringLiteral("code"));
        const QVariant message = error.value(QStringLiteral("message"));
        throw ServiceError::invalidRequest(isText(code) ? code.toString() : QStringLiteral("timeline_runtime_error"),
                                           isText(message) ? message.toString()
                                                           : QStringLiteral("Final Cut current-selection read failed."));
    }
    return reply;
}

FinalCutTimelineMentionService::SelectionStatus FinalCutTimelineMentionService::currentSelectionStatus() const
{
    const QVariantMap reply = runOperation(QStringLiteral("current_selection_status"));
    const auto count = readCount(reply.value(QStringLiteral("selection_count")));
    const auto name = trimmedName(reply.value(QStringLiteral("displayed_project_name")));
    // A count of 0 with a project name is a valid status; resolveCurrentSelection, by contrast,
    // refuses an empty selection.
    if (!count || *count < 0 || !name)
        throw ServiceError::invalidRuntimeReply();
    return {*count, *name};
}

FinalCutTimelineMentionService::CurrentSelectionRead FinalCutTimelineMentionService::resolveCurrentSelection() const
{
    const QVariantMap reply = runOperation(QStringLiteral("current_selection_resolve"));
    const auto name = trimmedName(reply.value(QStringLiteral("displayed_project_name")));
    // Lua gives a list for a sequence; an empty table arrives as an empty map.
    const QVariant clipsValue = reply.value(QStringLiteral("clips"));
    const QVariantList clips = clipsValue.typeId() == QMetaType::QVariantList ? clipsValue.toList() : QVariantList();
    // Starts false for an empty list, which the loop alone would let pass as all tables.
    bool allTables = !clips.isEmpty();
    for (const QVariant &clip : clips)
        allTables = allTables && clip.typeId() == QMetaType::QVariantMap;
    // A missing name is an invalid request here, while currentSelectionStatus reports it as an
    // invalid reply.
    if (!name || !allTables)
        throw ServiceError::invalidRequest(unresolvedCode, unresolvedMessage);
    CurrentSelectionRead read{*name, {}};
    for (const QVariant &clip : clips) {
        auto candidate = candidateFrom(clip);
        // The first unusable clip discards the candidates gathered so far: with three clips and a
        // zero width on the second, the caller gets the error and no partial list.
        if (!candidate)
            throw ServiceError::invalidRequest(invalidClipCode, invalidClipMessage);
        read.candidates.push_back(std::move(*candidate));
    }
    return read;
}

} // namespace quorvel
