#include "Quorvel/editor/services/captions/ElevenLabsTranscript.h"

#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/NumberParsing.h"

#include <QHash>
#include <QSet>

namespace quorvel {

namespace {

// The backend's answers are read under the same caps as every other backend reply.
constexpr coding::DecodeLimits answerLimits{32 * 1024 * 1024, 64};

// The decimal digits that end a text id ("speaker_12" gives 12), when it ends in any.
std::optional<qint64> trailingNumber(const QString &label)
{
    qsizetype begin = label.size();
    while (begin > 0 && label.at(begin - 1) >= u'0' && label.at(begin - 1) <= u'9')
        --begin;
    return begin == label.size() ? std::nullopt : parseDecimalInt64(label.mid(begin), false);
}

// A number for each distinct text id, so that ids written differently stay different speakers
// ("guest2" and "speaker_2", "speaker_01" and "speaker_1"): in the order the ids first appear,
// one ending in a number no other speaker has keeps it; every other one gets the smallest number
// not taken, again by first appearance.
void numberSpeakerLabels(QList<APIWord> &words)
{
    QSet<qint64> taken;
    QStringList labels;
    QSet<QString> seen;
    for (const APIWord &word : words) {
        if (word.speaker_id)
            taken.insert(*word.speaker_id);
        else if (word.speakerLabel && !seen.contains(*word.speakerLabel)) {
            seen.insert(*word.speakerLabel);
            labels.append(*word.speakerLabel);
        }
    }
    QHash<QString, qint64> numbers;
    for (const QString &label : std::as_const(labels)) {
        if (const std::optional<qint64> number = trailingNumber(label); number && !taken.contains(*number)) {
            numbers.insert(label, *number);
            taken.insert(*number);
        }
    }
    qint64 next = 0;
    for (const QString &label : std::as_const(labels)) {
        if (numbers.contains(label))
            continue;
        while (taken.contains(next))
            ++next;
        numbers.insert(label, next);
        taken.insert(next);
    }
    for (APIWord &word : words) {
        if (!word.speaker_id && word.speakerLabel)
            word.speaker_id = numbers.value(*word.speakerLabel);
    }
}

} // namespace

template <class C>
void APIWord::code(C &c)
{
    c.required("text", text);
    c.required("start", start);
    c.required("end", end);
    c.optional("type", type);
    c.optional("logprob", logprob);
    if constexpr (C::decoding) {
        std::optional<nlohmann::json> speaker;
        c.optional("speaker_id", speaker);
        if (speaker && speaker->is_number_integer()) {
            speaker_id = speaker->get<qint64>();
        } else if (speaker && speaker->is_string()) {
            speakerLabel = QString::fromStdString(speaker->get<std::string>());
        }
    } else {
        c.optional("speaker_id", speaker_id);
    }
}

template <class C>
void APITranscriptionResult::code(C &c)
{
    c.required("language_code", language_code);
    c.required("language_probability", language_probability);
    c.required("text", text);
    c.required("words", words);
    c.optional("transcription_id", transcription_id);
}

APITranscriptionResult APITranscriptionResult::decode(const QByteArray &body)
{
    APITranscriptionResult result = coding::decodeJson<APITranscriptionResult>(body, answerLimits);
    numberSpeakerLabels(result.words);
    return result;
}

TranscriptionResult APITranscriptionResult::converted() const
{
    TranscriptionResult result{language_code, language_probability, text, {}};
    for (const APIWord &word : words) {
        if (word.type == QStringLiteral("spacing"))
            continue;
        result.word.append({word.text, word.start, word.end, word.speaker_id.value_or(0)});
    }
    return result;
}

} // namespace quorvel
