#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// What a program does with its command line before it starts anything: "--help" (or "-h")
// prints its usage, and an option it does not read ends it with one line that says so, so that
// neither is taken for a normal start (which would register agents, install runtimes, open
// windows). Options of one dash but "-h" belong to Qt (its "-platform", "-style", ...) and words
// without a dash to the program (a folder, an address), so only words of two dashes are judged.
namespace quorvel::LaunchOptions {

struct Accepted {
    // Whole arguments: "--snapshot".
    QStringList flags;
    // Options with a value, after "=" in the same argument or as the next one: "--backend-port".
    QStringList valueFlags;
    // Options followed by arguments of their own, as many as given, whatever they are (even
    // words that look like options): "--capture-window" and its file.
    QMap<QString, int> followedBy;
    // Families of options, any argument that begins with one: "--log-debug-".
    QStringList prefixes;
    // An option none of the above names is passed over instead of refused (a program whose
    // launcher may give it words it does not read, and which then starts all the same).
    bool othersIgnored = false;

    Accepted &operator+=(const Accepted &other);
};

// The arguments as the application will see them, without an application object.
QStringList argumentList(int argc, char **argv);

// The launch flags that the shared configuration reads (backend selection, developer switches,
// log categories, agent time limits, update feed, test runs): every program built on it takes them.
Accepted sharedConfiguration();

// The answer to `arguments` (the program's own name first, as in argv): none when the program
// should start; otherwise the exit status, once the answer is written: 0 after `usage` went to
// standard output for "--help", 2 after one line on standard error for an option `accepted`
// does not name (unless it ignores the others).
std::optional<int> answerBeforeStart(const QStringList &arguments, const Accepted &accepted, const QString &usage);

} // namespace quorvel::LaunchOptions
