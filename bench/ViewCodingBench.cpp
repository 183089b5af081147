// View coding: one panel view with a long chat decoded and encoded again through the coding
// layer, against nlohmann's raw parse and dump of the same document, so the figure shows what
// typed records (checks, Qt strings, UUIDs, enumerations) add to the bare JSON work.

#include "bench/BenchKit.h"

#include "platform/foundation/Coding.h"
#include "shared/protocol/FCPView.h"

#include <benchmark/benchmark.h>

using namespace quorvel;

namespace {

constexpr int messageCount = 1000;

FCPView viewWithLongChat()
{
    FCPView view;
    view.workspace.summary = QStringLiteral("Library “Holiday 2025” · 48 clips analysed");
    view.workspace.isReadyForChat = true;
    FCPView::Chat::Thread thread;
    thread.id = QUuid::createUuid();
    thread.title = QStringLiteral("Rough cut of the beach day");
    thread.agentBinding = {QStringLiteral("claude-code"), QStringLiteral("Claude Code"), QStringLiteral("opus"),
                           QStringLiteral("Claude Opus"), QStringLiteral("Opus"), QStringLiteral("high"),
                           QStringLiteral("High")};
    thread.hasChatBegun = true;
    view.chat.threads = {thread};
    view.chat.activeThreadID = thread.id;
    view.chat.hydratedThreadID = thread.id;
    for (int index = 0; index < messageCount; ++index) {
        const bool fromUser = index % 2 == 0;
        view.chat.messages.append(
            {QUuid::createUuid(), fromUser ? QStringLiteral("user") : QStringLiteral("assistant"),
             fromUser ? QStringLiteral("Trim clip %1 to the moment the wave breaks, then add a cross dissolve.").arg(index)
                      : QStringLiteral("Done: clip %1 now runs 00:00:04:12 → 00:00:07:03 with a 12-frame "
                                       "cross dissolve into the next shot. The timeline is 3 minutes 41 seconds.")
                            .arg(index),
             index % 97 == 0 ? ChatInterruptionStatus::interrupted : ChatInterruptionStatus::healthy});
    }
    view.chat.queuedMessages = {QStringLiteral("Then export a 1080p preview.")};
    return view;
}

const QByteArray &viewDocument()
{
    static const QByteArray document = coding::encodeJson(viewWithLongChat(), coding::JsonStyle::wire);
    return document;
}

QByteArray codingDecodeEncode(const QByteArray &document)
{
    return coding::encodeJson(coding::decodeJson<FCPView>(document), coding::JsonStyle::wire);
}

std::string nlohmannParseDump(const QByteArray &document)
{
    return nlohmann::json::parse(document.begin(), document.end()).dump();
}

// Each side runs one untimed round first: the allocator tunes itself to the first large blocks
// a process frees, and without it the side that runs second would inherit the other's tuning.
template <class Round>
void measureRounds(benchmark::State &state, Round round)
{
    const QByteArray &document = viewDocument();
    auto result = round(document);
    for (auto _ : state) {
        result = round(document);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(state.iterations() * document.size());
}

void BM_CodingDecodeEncode(benchmark::State &state) { measureRounds(state, codingDecodeEncode); }
void BM_NlohmannParseDump(benchmark::State &state) { measureRounds(state, nlohmannParseDump); }

BENCHMARK(BM_CodingDecodeEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParseDump)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return bench::runBenchmarks(argc, argv,
                                {{"view coding", "BM_CodingDecodeEncode", "BM_NlohmannParseDump", {}, &bench::goals::viewCoding}});
}
