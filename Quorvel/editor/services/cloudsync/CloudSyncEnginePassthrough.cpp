// The raw passthrough: any permitted lakectl command line against the workspace's cloud
// repository, with short branch, commit and path names rewritten into lakeFS URIs.

#include "Quorvel/editor/services/cloudsync/CloudSyncEngine.h"

#include "Quorvel/editor/services/cloudsync/LakectlConfigFile.h"

#include <QSet>

namespace quorvel {

namespace {

// Runs a user's lakectl command line against the workspace's cloud repository. runPassthrough
// splits off the front-end options, puts "local" before the short verbs, refuses unsupported
// commands and answers help and version without a project. For the rest it builds a context with
// the repository, current branch and temporary configuration, creating the cloud project when a
// write command needs one. The arguments are then rewritten into URIs, together with the branch
// that the command will make current. Pull and checkout have that branch checked before lakectl
// runs, and it is recorded after the run.
const QStringList frontEndOptions{QStringLiteral("--project"), QStringLiteral("--project-id"),
                                  QStringLiteral("--api-url"), QStringLiteral("--token")};
// These verbs may be typed without "local"; normalizePassthroughArguments puts it in front.
const QSet<QString> localVerbs{QStringLiteral("status"), QStringLiteral("pull"), QStringLiteral("checkout"),
                               QStringLiteral("commit")};
// Written in lower case because the first argument is lowered before it is looked up.
const QSet<QString> blockedVerbs{QStringLiteral("abuse-report"), QStringLiteral("admin"), QStringLiteral("auth"),
                                 QStringLiteral("config"),       QStringLiteral("doctor"), QStringLiteral("gc"),
                                 QStringLiteral("refs-restore"), QStringLiteral("repo"),  QStringLiteral("support")};
// Options that take the following argument as their value; firstPositionalIndex needs them to step
// over that value.
const QStringList sourceOptions{QStringLiteral("--source"), QStringLiteral("-s")};
const QStringList refOptions{QStringLiteral("--ref"), QStringLiteral("-r")};

bool isURI(const QString &argument)
{
    return argument.toLower().startsWith(QLatin1String("lakefs://"));
}

// An index past the end gives an empty text, which equals no subcommand, so callers need no length
// check.
QString lowered(const QStringList &arguments, int index)
{
    return index < arguments.size() ? arguments[index].toLower() : QString();
}

// The first `count` arguments from `from` that do not begin with "-".
QList<int> leadingWords(const QStringList &arguments, int from, int count)
{
    // Positions are returned instead of words, so that the caller can replace the arguments in
    // place. There may be fewer than asked for.
    QList<int> indexes;
    for (int i = from; i < arguments.size() && indexes.size() < count; ++i) {
        if (!arguments[i].startsWith(QLatin1Char('-')))
            indexes.append(i);
    }
    return indexes;
}

} // namespace

// Sorts the arguments into lakectl's and the front end's, keeping the order within both:
// "--project p log main" gives "log main" and "--project p". The names are matched wherever they
// stand on the line.
std::pair<QStringList, QStringList> CloudSyncEngine::splitPassthroughArguments(const QStringList &arguments)
{
    QStringList lakectl;
    QStringList options;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (frontEndOptions.contains(argument)) {
            options.append(argument);
            // Takes the value along with its option and moves the index past it, so it is not
            // mistaken for a lakectl argument. An option at the very end is kept without a value.
            if (i + 1 < arguments.size())
                options.append(arguments[++i]);
        } else if (hasInlineOptionValue(argument, frontEndOptions)) {
            options.append(argument);
        } else {
            lakectl.append(argument);
        }
    }
    return {lakectl, options};
}

// "Status -l" becomes "local status -l". Commands that already begin with "local", and other
// verbs, come back as typed, so later steps lower the case for their own comparisons.
QStringList CloudSyncEngine::normalizePassthroughArguments(const QStringList &arguments)
{
    if (arguments.isEmpty() || !localVerbs.contains(arguments.first().toLower()))
        return arguments;
    return QStringList{QStringLiteral("local"), arguments.first().toLower()} + arguments.mid(1);
}

// Expects normalized arguments. An empty list counts as supported here, so runPassthrough has to
// reject it first.
bool CloudSyncEngine::isSupportedPassthroughCommand(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return true;
    if (blockedVerbs.contains(arguments.first().toLower()))
        return false;
    // Of the branch commands, "protect" is the one refused; the others go through.
    return !(arguments.first().toLower() == QLatin1String("branch") && lowered(arguments, 1) == QLatin1String("protect"));
}

// Decides whether makePassthroughContext may create a cloud project for an unlinked workspace; it
// does not permit or forbid the command. Verb and subcommand must be in lower case. A bare
// "commit" is found under "local", since it has been normalized by then.
bool CloudSyncEngine::isWritePassthroughCommand(const QString &verb, const std::optional<QString> &subcommand)
{
    const QString sub = subcommand.value_or(QString());
    if (verb == QLatin1String("merge") || verb == QLatin1String("cherry-pick") || verb == QLatin1String("import"))
        return true;
    if (verb == QLatin1String("local"))
        return sub == QLatin1String("init") || sub == QLatin1String("commit");
    if (verb == QLatin1String("branch"))
        return QSet<QString>{QStringLiteral("create"), QStringLiteral("delete"), QStringLiteral("reset"),
                             QStringLiteral("revert")}
            .contains(sub);
    if (verb == QLatin1String("fs"))
        return QSet<QString>{QStringLiteral("rm"), QStringLiteral("upload"), QStringLiteral("stage"),
                             QStringLiteral("update-metadata")}
            .contains(sub);
    if (verb == QLatin1String("tag"))
        return sub == QLatin1String("create") || sub == QLatin1String("delete");
    return false;
}

// Finds the first argument that is neither an option nor the value of a listed option. For "branch
// create --source main dev" from 2, with "--source" listed, it skips 2 and 3 and returns 4; with
// an empty list it would return 3 and take "main" for the branch name.
std::optional<int> CloudSyncEngine::firstPositionalIndex(const QStringList &arguments, int from,
                                                        const QStringList &valueOptions)
{
    for (int i = from; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (valueOptions.contains(argument)) {
            // Steps over the value. If the option is last, the loop simply ends and nothing is
            // found.
            ++i;
            continue;
        }
        if (hasInlineOptionValue(argument, valueOptions) || argument.startsWith(QLatin1Char('-')))
            continue;
        return i;
    }
    return std::nullopt;
}

bool CloudSyncEngine::hasInlineOptionValue(const QString &argument, const QStringList &options)
{
    for (const QString &option : options) {
        // The equals sign is part of the match, so "--project-id=7" is not taken for "--project".
        if (argument.startsWith(option + QLatin1Char('=')))
            return true;
    }
    return false;
}

// Applies the transform to the value of each listed option, in the order of the line, and copies
// everything else. Long options are handled as "--ref dev" and "--ref=dev", short ones in the
// separated form. The transform may keep state: checkout uses it to note the branch, and with a
// repeated option the last one stays.
QStringList CloudSyncEngine::rewriteOptionValues(const QStringList &arguments, const QStringList &longOptions,
                                                 const QStringList &shortOptions,
                                                 const std::function<QString(const QString &)> &transform)
{
    QStringList rewritten;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (longOptions.contains(argument) || shortOptions.contains(argument)) {
            rewritten.append(argument);
            // Moving the index here keeps the value from being copied a second time. An option
            // without a value is left as it is for lakectl to judge.
            if (i + 1 < arguments.size())
                rewritten.append(transform(arguments[++i]));
            continue;
        }
        bool inlineValue = false;
        for (const QString &option : longOptions) {
            if (argument.startsWith(option + QLatin1Char('='))) {
                // The value starts one past the option's length, after the equals sign: for
                // "--ref=dev" that is position 6.
                rewritten.append(option + QLatin1Char('=') + transform(argument.mid(option.size() + 1)));
                inlineValue = true;
                break;
            }
        }
        if (!inlineValue)
            rewritten.append(argument);
    }
    return rewritten;
}

// Expands short names for the command at hand and adds the targets the user left out. The second
// result is the branch to record after a successful run, or nothing when the command does not set
// one. It touches neither files nor network, so it can run before the branch is checked.
std::pair<QStringList, std::optional<QString>> CloudSyncEngine::rewritePassthroughArguments(
    const QStringList &arguments, const LakectlPassthroughContext &context)
{
    const QString &repository = context.lakefsRepo;
    const auto refURI = [&](const QString &value) { return isURI(value) ? value : lakefsRefURI(repository, value); };
    const auto objectURI = [&](const QString &value) {
        return isURI(value) ? value : QStringLiteral("lakefs://") + repository + QLatin1Char('/') + value;
    };
    const QString verb = lowered(arguments, 0);
    const QString sub = lowered(arguments, 1);
    QStringList list = arguments;
    std::optional<QString> branchToRecord;
    // An absent index means that there is nothing to rewrite, so the result of
    // firstPositionalIndex can be passed straight in.
    const auto rewriteAt = [&](std::optional<int> index, const auto &form) {
        if (index)
            list[*index] = form(list[*index]);
    };

    if (verb == QLatin1String("branch")) {
        if (sub == QLatin1String("list")) {
            // A listing needs the repository as its target; it is added when the user named none.
            if (!firstPositionalIndex(list, 2, {}))
                list.append(QStringLiteral("lakefs://") + repository);
        } else if (sub == QLatin1String("create")) {
            // The source options are listed so that "create --source main dev" rewrites "dev"
            // here; "main" is handled separately below.
            rewriteAt(firstPositionalIndex(list, 2, sourceOptions), refURI);
            // A source the user gave is turned into a URI. Otherwise the current branch is added
            // as the source, so "branch create dev" on "main" branches off "main".
            const bool hasSource = list.contains(QStringLiteral("--source")) || list.contains(QStringLiteral("-s")) ||
                                   std::any_of(list.cbegin(), list.cend(), [](const QString &argument) {
                                       return argument.startsWith(QLatin1String("--source="));
                                   });
            if (hasSource)
                list = rewriteOptionValues(list, {QStringLiteral("--source")}, {QStringLiteral("-s")}, refURI);
            else
                list << QStringLiteral("--source") << lakefsRefURI(repository, context.currentBranch);
        } else if (QSet<QString>{QStringLiteral("show"), QStringLiteral("delete"), QStringLiteral("reset"),
                                 QStringLiteral("revert")}
                       .contains(sub)) {
            rewriteAt(firstPositionalIndex(list, 2, sourceOptions), refURI);
        }
    } else if (verb == QLatin1String("local")) {
        // Taken before anything is added or replaced, so the index is valid for the list as it
        // stands in the branches below.
        const std::optional<int> positional = firstPositionalIndex(list, 2, refOptions);
        if (sub == QLatin1String("init")) {
            if (!positional) {
                // The order matters: the remote URI comes first and the local folder second.
                list << context.baseURI << context.workspaceURL;
            } else {
                if (!isURI(list[*positional]))
                    list[*positional] = absoluteRepositoryPath(list[*positional]);
                // Nothing follows the URI, so the user gave no folder and the workspace is added.
                if (*positional == list.size() - 1)
                    list.append(context.workspaceURL);
            }
            branchToRecord = context.currentBranch;
        } else {
            // Without a folder the command is pointed at the workspace explicitly.
            if (!positional)
                list.append(context.workspaceURL);
            if (sub == QLatin1String("checkout")) {
                list = rewriteOptionValues(list, {QStringLiteral("--ref")}, {QStringLiteral("-r")},
                                           [&](const QString &value) {
                                               // A full URI goes through without setting
                                               // branchToRecord; passthroughBranchToVerify then
                                               // reads the branch from the rewritten arguments
                                               // instead.
                                               if (isURI(value))
                                                   return value;
                                               // A value that refName cannot read becomes an empty
                                               // name, which runPassthrough does not record.
                                               const QString name = refName(value).value_or(QString());
                                               branchToRecord = name;
                                               return lakefsRefURI(repository, name);
                                           });
            } else if (sub == QLatin1String("pull")) {
                branchToRecord = context.currentBranch;
            }
        }
    } else if (verb == QLatin1String("log")) {
        // A log needs a reference to start from; without one it shows the current branch.
        const std::optional<int> positional = firstPositionalIndex(list, 1, {});
        if (positional)
            rewriteAt(positional, refURI);
        else
            list.append(lakefsRefURI(repository, context.currentBranch));
    } else if (verb == QLatin1String("diff") || verb == QLatin1String("merge")) {
        // Up to two words are taken as references, so "merge dev main" has both expanded.
        for (int index : leadingWords(list, 1, 2))
            list[index] = refURI(list[index]);
    } else if (verb == QLatin1String("cherry-pick")) {
        // The first word names a commit and the second the branch that receives it, so they take
        // different forms. Replacing in place moves nothing, and the words can be searched again
        // afterwards.
        rewriteAt(firstPositionalIndex(list, 1, {}), objectURI);
        const QList<int> words = leadingWords(list, 1, 2);
        if (words.size() == 2)
            list[words[1]] = refURI(list[words[1]]);
    } else if (verb == QLatin1String("show")) {
        if (sub == QLatin1String("commit") && list.size() >= 3)
            list[2] = objectURI(list[2]);
    } else if (verb == QLatin1String("tag")) {
        if (sub == QLatin1String("list")) {
            if (!firstPositionalIndex(list, 2, {}))
                list.append(QStringLiteral("lakefs://") + repository);
        } else if (sub == QLatin1String("show") || sub == QLatin1String("delete") || sub == QLatin1String("create")) {
            rewriteAt(firstPositionalIndex(list, 2, {}), objectURI);
        }
    } else if (verb == QLatin1String("fs")) {
        // A plain path is taken as a path on the current branch.
        rewriteAt(firstPositionalIndex(list, 2, {}), [&](const QString &value) {
            return isURI(value) ? value : lakefsPathURI(repository, context.currentBranch, value);
        });
    } else if (verb == QLatin1String("import")) {
        // Only the destination lies in the repository, so the other arguments of an import are
        // left alone.
        list = rewriteOptionValues(list, {QStringLiteral("--to")}, {}, [&](const QString &value) {
            return isURI(value) ? value : lakefsPathURI(repository, context.currentBranch, value);
        });
    }
    return {list, branchToRecord};
}

// Names the branch whose workspace files must be checked before the command runs. Pull uses the
// current branch and checkout its target; nothing is returned for other commands or when no target
// can be read, and then the check is skipped.
std::optional<QString> CloudSyncEngine::passthroughBranchToVerify(const QStringList &normalized,
                                                                 const QStringList &rewritten,
                                                                 const QString &currentBranch,
                                                                 const std::optional<QString> &branchToRecord)
{
    if (normalized.isEmpty() || normalized.first().toLower() != QLatin1String("local"))
        return std::nullopt;
    const QString sub = lowered(normalized, 1);
    if (sub == QLatin1String("pull"))
        return currentBranch;
    if (sub != QLatin1String("checkout"))
        return std::nullopt;
    // Set when the user gave a short name. The loop below serves the full URIs, which leave it
    // empty.
    if (branchToRecord && !branchToRecord->isEmpty())
        return branchToRecord;
    // Starts at 2, past "local" and "checkout".
    for (int i = 2; i < rewritten.size(); ++i) {
        const QString &argument = rewritten[i];
        if (refOptions.contains(argument) && i + 1 < rewritten.size())
            return refName(rewritten[i + 1]);
        // Six is the length of "--ref=".
        if (argument.startsWith(QLatin1String("--ref=")))
            return refName(argument.mid(6));
    }
    return std::nullopt;
}

// Gathers what the rewriting and the run need, with the network requests before the configuration
// file, so a failed request leaves no file behind. An unlinked workspace gets a new project for a
// write command and an error for any other.
QCoro::Task<CloudSyncEngine::LakectlPassthroughContext> CloudSyncEngine::makePassthroughContext(
    CloudSyncConfiguration configuration, QString verb, std::optional<QString> subcommand) const
{
    const QString baseURL = configuration.routingConfig.baseURL;
    const Headers headers = bearerHeaders(configuration.routingConfig.authToken);
    const QString workspace = configuration.workspaceURL;
    QString projectID;
    if (const std::optional<QString> linked = readCloudProjectID(workspace)) {
        projectID = *linked;
    } else if (isWritePassthroughCommand(verb, subcommand)) {
        QCoro::Task<QString> creating = ensureCloudProject(baseURL, headers, workspace, configuration.projectSlug);
        projectID = co_await std::move(creating);
    } else {
        throw CloudSyncError::validation(QStringLiteral("no cloud project found for '") + configuration.projectSlug +
                                         QStringLiteral("'. Initialize cloud state with a write command first."));
    }
    QCoro::Task<QJsonObject> fetching = fetchCloudProject(baseURL, headers, projectID);
    // Trimmed because the name is pasted into URIs, where stray white space would become part of
    // them.
    const QString repository = repositoryOf(co_await std::move(fetching)).trimmed();
    LakectlPassthroughContext context;
    context.cloudProjectId = projectID;
    context.cloudBaseURL = baseURL;
    context.lakefsRepo = repository;
    context.currentBranch = readCloudBranch(workspace).value_or(QStringLiteral("main"));
    const QString endpoint = lakefsProxyEndpoint(baseURL, projectID);
    // The context carries the handle of the file, and runPassthrough copies it for the run.
    context.configPath = writeTemporaryLakectlConfig(endpoint, configuration.routingConfig.authToken);
    context.workspaceURL = workspace;
    context.baseURI = lakefsRefURI(repository, context.currentBranch);
    context.authToken = configuration.routingConfig.authToken;
    co_return context;
}

// The order is fixed: reject the command, prepare the context, rewrite, check the branch, run,
// record. Unlike the high-level operations, lakectl works in the workspace itself and not on a
// mirror.
QCoro::Task<CloudSyncResult> CloudSyncEngine::runPassthrough(QStringList arguments,
                                                             CloudSyncConfiguration configuration) const
{
    // The front-end options are dropped here, so lakectl does not see them; the settings come from
    // the configuration.
    const QStringList lakectl = splitPassthroughArguments(arguments).first;
    const QStringList normalized = normalizePassthroughArguments(lakectl);
    if (normalized.isEmpty())
        throw CloudSyncError::validation(QStringLiteral("cloud requires a lakectl command"));
    // Tests the normalized command but quotes the one the user typed, without the added "local".
    if (!isSupportedPassthroughCommand(normalized))
        throw CloudSyncError::validation(QStringLiteral("unsupported cloud command '") + lakectl.join(QLatin1Char(' ')) +
                                         QLatin1Char('\''));

    CloudSyncResult result;
    result.operation = QStringLiteral("cloud_lakectl");
    result.projectSlug = configuration.projectSlug;
    result.plainText = std::nullopt;
    const QString verb = normalized.first().toLower();
    const QString workspace = configuration.workspaceURL;
    // These need no project or credentials, so they run with the null device as configuration and
    // return before the context is built. Here the exit code alone sets the success flag.
    if (verb == QLatin1String("help") || verb == QLatin1String("version")) {
        std::function<LakectlRunResult()> helpWork = [=, this] {
            return runLakectlOnce(normalized, *LakectlConfigFile::devNull(), workspace);
        };
        QCoro::Task<LakectlRunResult> helpTask = offload(std::move(helpWork));
        const LakectlRunResult run = co_await std::move(helpTask);
        result.success = run.exitCode == 0;
        result.lakectlStdout = run.stdout;
        result.lakectlStderr = run.stderr;
        co_return result;
    }

    const std::optional<QString> subcommand =
        normalized.size() > 1 ? std::optional<QString>(normalized[1].toLower()) : std::nullopt;
    QCoro::Task<LakectlPassthroughContext> preparing = makePassthroughContext(configuration, verb, subcommand);
    const LakectlPassthroughContext context = co_await std::move(preparing);
    const auto [rewritten, branchToRecord] = rewritePassthroughArguments(normalized, context);
    const std::optional<QString> verify =
        passthroughBranchToVerify(normalized, rewritten, context.currentBranch, branchToRecord);
    // Done before the run, so a branch without the required files is refused before pull or
    // checkout can change the workspace.
    if (verify) {
        QCoro::Task<> checking =
            requireWorkspaceFiles(context.cloudBaseURL, bearerHeaders(context.authToken), context.cloudProjectId, *verify);
        co_await std::move(checking);
    }

    // The lambda below copies these locals. Its copy of the handle goes with the offloaded work,
    // which reads the configuration file.
    const ConfigFile config = context.configPath;
    const QStringList command = rewritten;
    const QString baseURI = context.baseURI;
    std::function<LakectlRunResult()> runWork = [=, this] {
        return runLakectl(command, *config, workspace, QStringLiteral("run lakectl command"),
                          {{QStringLiteral("LAKECTL_BASE_URI"), baseURI}});
    };
    QCoro::Task<LakectlRunResult> runTask = offload(std::move(runWork));
    const LakectlRunResult run = co_await std::move(runTask);
    // Recorded after the run has been awaited, so an exception leaves the old record. An empty
    // name from an unreadable reference is skipped.
    if (branchToRecord && !branchToRecord->isEmpty())
        writeCloudBranch(*branchToRecord, workspace);

    // Read back after the write, so a checkout reports its new branch; without a record the branch
    // used for the rewriting is reported.
    result.branch = readCloudBranch(workspace).value_or(context.currentBranch);
    result.cloudProjectId = context.cloudProjectId;
    result.lakefsRepo = context.lakefsRepo;
    result.lakectlStdout = run.stdout;
    result.lakectlStderr = run.stderr;
    co_return result;
}

} // namespace quorvel
