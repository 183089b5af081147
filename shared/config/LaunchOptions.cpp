/*
 * Judges a command line before the program starts, against tables of the options it accepts. A
 * program takes sharedConfiguration(), adds its own Accepted with +=, and passes the result with
 * the arguments to answerBeforeStart(), which walks them once and either prints an answer and
 * gives an exit status or lets the start go on. The check looks at option names only; whether a
 * value makes sense is not decided here.
 */
#include "shared/config/LaunchOptions.h"

#include <QFileInfo>

#include <cstdio>

namespace quorvel::LaunchOptions {

namespace {

// Flushed at once, so the text does not wait in the stream's buffer while the caller acts on the
// exit status.
void print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

bool startsWithAny(const QString &argument, const QStringList &prefixes)
{
    for (const QString &prefix : prefixes)
        if (argument.startsWith(prefix))
            return true;
    return false;
}

// The equals sign is part of the match: "--backend-port=80" passes and so does an empty
// "--backend-port=", but "--backend-ports" does not.
bool isValueFlagWithValue(const QString &argument, const QStringList &valueFlags)
{
    for (const QString &flag : valueFlags)
        if (argument.startsWith(flag + u'='))
            return true;
    return false;
}

} // namespace

QStringList argumentList(int argc, char **argv)
{
    QStringList arguments;
    for (int index = 0; index < argc; ++index)
        arguments.append(QString::fromLocal8Bit(argv[index]));
    return arguments;
}

// Lists are appended without removing duplicates, which is harmless as they are only searched. For
// an option in both followedBy maps the count from other wins, and othersIgnored stays true once
// either side sets it.
Accepted &Accepted::operator+=(const Accepted &other)
{
    flags += other.flags;
    valueFlags += other.valueFlags;
    prefixes += other.prefixes;
    followedBy.insert(other.followedBy);
    othersIgnored = othersIgnored || other.othersIgnored;
    return *this;
}

// "--test-filter=" stands among the prefixes with its equals sign, so only the joined form is
// accepted by this table, and the argument after it is never skipped as a value.
Accepted sharedConfiguration()
{
    return {
        .flags = {QStringLiteral("--production"), QStringLiteral("--development"), QStringLiteral("--local-backend"),
                  QStringLiteral("--remote-backend"), QStringLiteral("--remote-backend-staging"), QStringLiteral("--headless"),
                  QStringLiteral("--hidden"), QStringLiteral("--headless-fcpxml-export"), QStringLiteral("--legacy-coordinates"),
                  QStringLiteral("--topleft-coordinates"), QStringLiteral("--disable-canonical-yaml"),
                  QStringLiteral("--enable-canonical-yaml"), QStringLiteral("--disable-auto-updates"),
                  QStringLiteral("--no-av-buffered-export-source-decode-bridge"), QStringLiteral("--no-avfoundation-audio"),
                  QStringLiteral("--no-bounce-edge-ramps"), QStringLiteral("--enable-playhead-snapping"),
                  QStringLiteral("--disable-playhead-snapping"), QStringLiteral("--enable-magnetic-timeline-reskin"),
                  QStringLiteral("--disable-magnetic-timeline-reskin"), QStringLiteral("--debug-trim-log"),
                  QStringLiteral("--enable-opencode-sse-bridge"), QStringLiteral("--disable-opencode-sse-bridge"),
                  QStringLiteral("--backend-agent"), QStringLiteral("--use-backend-agent"), QStringLiteral("--opencode-agent"),
                  QStringLiteral("--use-opencode-agent"), QStringLiteral("--claude-code-agent"),
                  QStringLiteral("--use-claude-code-agent"),
                  QStringLiteral("--force-backend-llm-proxy-auth"), QStringLiteral("--cloud-agent"),
                  QStringLiteral("--verbose-user-errors"), QStringLiteral("--run-tests"), QStringLiteral("--run-tests-visible")},
        .valueFlags = {QStringLiteral("--backend-base-url"), QStringLiteral("--backend-port"), QStringLiteral("--local-api-port"),
                       QStringLiteral("--update-feed-url"), QStringLiteral("--image-renderer-benchmark-mode"),
                       QStringLiteral("--opencode-model-id"), QStringLiteral("--cursor-agent-proxy-url"),
                       QStringLiteral("--opencode-request-timeout-seconds"), QStringLiteral("--opencode-stream-idle-timeout-seconds")},
        .prefixes = {QStringLiteral("--log-debug-"), QStringLiteral("--no-log-debug-"), QStringLiteral("--test-filter=")},
    };
}

std::optional<int> answerBeforeStart(const QStringList &arguments, const Accepted &accepted, const QString &usage)
{
    const QString program = arguments.isEmpty() ? QString() : QFileInfo(arguments.first()).fileName();
    for (qsizetype index = 1; index < arguments.size(); ++index) {
        const QString &argument = arguments.at(index);
        // Checked in walk order: an unknown option earlier on the line is answered first with 2,
        // and a "--help" that stands as another option's value is skipped and never gets here.
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            print(stdout, usage.endsWith(u'\n') ? usage : usage + u'\n');
            return 0;
        }
        if (!argument.startsWith(QLatin1String("--")))
            continue;
        // When the flag is the last argument, the skip just moves past the end and the walk
        // finishes; the absent value is not reported.
        if (accepted.valueFlags.contains(argument)) {
            ++index; // its value, whatever it looks like
            continue;
        }
        // The loop's own step comes on top: an option at index 3 with a count of 2 moves index to
        // 5, and the walk goes on at 6.
        if (const auto own = accepted.followedBy.constFind(argument); own != accepted.followedBy.constEnd()) {
            index += *own;
            continue;
        }
        // othersIgnored counts only after the skips above, so a lenient program still has its
        // options' values passed over.
        if (accepted.othersIgnored || accepted.flags.contains(argument) || isValueFlagWithValue(argument, accepted.valueFlags)
            || startsWithAny(argument, accepted.prefixes))
            continue;
        // Both texts go through one arg() call, so a "%1" or "%2" inside the argument is printed
        // as typed, not substituted.
        print(stderr, QStringLiteral("%1: unknown option %2 (see %1 --help)\n").arg(program, argument));
        return 2;
    }
    return std::nullopt;
}

} // namespace quorvel::LaunchOptions
