#include "platform/process/ProcessTree.h"

#include "platform/process/ChildProcess.h"
#include "platform/process/PidFd.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <algorithm>
#include <csignal>

#include <unistd.h>

namespace quorvel {

namespace {

constexpr std::chrono::milliseconds kGroupPollInterval{50};

QMultiHash<pid_t, pid_t> childrenByParent(const QList<ProcessEntry> &table)
{
    QMultiHash<pid_t, pid_t> result;
    // QMultiHash returns the values of one key newest first; insert in reverse so that
    // values() gives them back in table order.
    for (auto it = table.crbegin(); it != table.crend(); ++it)
        result.insert(it->parentPid, it->pid);
    return result;
}

QList<pid_t> walk(pid_t root, const QMultiHash<pid_t, pid_t> &children)
{
    QList<pid_t> collected;
    QList<pid_t> level{root};
    for (int depth = 0; depth < ProcessTree::maximumDepth; ++depth) {
        QList<pid_t> next;
        for (pid_t pid : level)
            next.append(children.values(pid));
        if (next.isEmpty())
            break;
        collected.append(next);
        level = next;
    }
    std::reverse(collected.begin(), collected.end());
    return collected;
}

} // namespace

std::uint64_t ProcessTree::residentBytes(pid_t root)
{
    static const auto pageSize = std::uint64_t(::sysconf(_SC_PAGESIZE));
    std::uint64_t total = 0;
    QList<pid_t> level{root};
    for (int depth = 0; depth <= maximumDepth && !level.isEmpty(); ++depth) {
        QList<pid_t> next;
        for (const pid_t pid : level) {
            QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
            if (statm.open(QIODevice::ReadOnly))
                total += statm.readLine().split(' ').value(1).toULongLong() * pageSize;
            for (const QString &task : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                QFile children(QStringLiteral("/proc/%1/task/%2/children").arg(pid).arg(task));
                if (children.open(QIODevice::ReadOnly))
                    for (const QByteArray &child : children.readAll().split(' '))
                        if (const pid_t found = pid_t(child.trimmed().toInt()); found > 0)
                            next.append(found);
            }
        }
        level = next;
    }
    return total;
}

QList<pid_t> ProcessTree::childPids(pid_t pid)
{
    QList<pid_t> result;
    for (const ProcessEntry &entry : ProcessTable::snapshot()) {
        if (entry.parentPid == pid)
            result.append(entry.pid);
    }
    return result;
}

QList<pid_t> ProcessTree::descendantPids(pid_t pid)
{
    return descendantPids(pid, ProcessTable::snapshot());
}

QList<pid_t> ProcessTree::descendantPids(pid_t pid, const QList<ProcessEntry> &table)
{
    return walk(pid, childrenByParent(table));
}

ProcessTree ProcessTree::capture(const ChildProcess &root)
{
    ProcessTree tree(root);
    const QList<ProcessEntry> table = ProcessTable::snapshot();
    const QMultiHash<pid_t, pid_t> children = childrenByParent(table);

    // Walk level by level so that each process is checked against a parent that is
    // already held by pidfd; the list is reversed at the end as descendantPids() is.
    QList<std::pair<pid_t, int>> level{{root.pid(), root.pidfd()}};
    for (int depth = 0; depth < maximumDepth && !level.isEmpty(); ++depth) {
        const size_t levelStart = tree.m_members.size();
        for (const auto &[parent, parentPidfd] : level) {
            for (pid_t child : children.values(parent))
                tree.addVerified(child, parent, parentPidfd);
        }
        level.clear();
        for (size_t i = levelStart; i < tree.m_members.size(); ++i)
            level.append({tree.m_members[i].pid, tree.m_members[i].pidfd.get()});
    }
    std::reverse(tree.m_members.begin(), tree.m_members.end());
    tree.m_descendantCount = static_cast<qsizetype>(tree.m_members.size());
    tree.adoptGroupMembers(table, 0);
    return tree;
}

void ProcessTree::addVerified(pid_t pid, pid_t expectedParent, int parentPidfd)
{
    UniqueFd fd = pidfd::open(pid);
    if (!fd.isValid())
        return;
    // The pidfd names whatever held `pid` when it was opened. It is the listed child when
    // that number still has the expected parent afterwards while the parent, held by its own
    // pidfd, still owns its number; otherwise it names a process that has ended, which no
    // signal can reach.
    const auto entry = ProcessTable::entry(pid);
    if (!entry || entry->parentPid != expectedParent || !pidfd::isReserved(parentPidfd))
        return;
    m_members.push_back(Member{pid, std::move(fd)});
}

void ProcessTree::adoptGroupMembers(const QList<ProcessEntry> &table, int signal)
{
    const pid_t group = m_root->processGroup();
    for (const ProcessEntry &entry : table) {
        if (entry.processGroup != group || entry.pid == m_root->pid() || entry.isZombie() || isMember(entry.pid))
            continue;
        UniqueFd fd = pidfd::open(entry.pid);
        // The group's number stays taken while the unreaped root exists, so a process that
        // is still in the group after its pidfd was opened really belongs to this tree.
        const auto again = ProcessTable::entry(entry.pid);
        if (!fd.isValid() || !again || again->processGroup != group)
            continue;
        if (signal)
            pidfd::sendSignal(fd.get(), signal);
        m_members.push_back(Member{entry.pid, std::move(fd)});
    }
}

bool ProcessTree::isMember(pid_t pid) const
{
    return std::any_of(m_members.begin(), m_members.end(), [pid](const Member &m) { return m.pid == pid; });
}

QList<pid_t> ProcessTree::memberPids() const
{
    QList<pid_t> result;
    for (const Member &member : m_members)
        result.append(member.pid);
    return result;
}

std::vector<int> ProcessTree::runningPidfds() const
{
    std::vector<int> result;
    for (const Member &member : m_members) {
        if (!pidfd::hasEnded(member.pidfd.get()))
            result.push_back(member.pidfd.get());
    }
    if (m_root->isRunning())
        result.push_back(m_root->pidfd());
    return result;
}

std::vector<std::pair<pid_t, UniqueFd>> ProcessTree::takeRunningMembers()
{
    adoptGroupMembers(ProcessTable::snapshot(), 0);
    std::vector<std::pair<pid_t, UniqueFd>> running;
    for (Member &member : m_members) {
        if (!pidfd::hasEnded(member.pidfd.get()))
            running.emplace_back(member.pid, std::move(member.pidfd));
    }
    m_members.clear();
    return running;
}

void ProcessTree::terminate(std::chrono::milliseconds grace)
{
    for (const Member &member : m_members)
        pidfd::sendSignal(member.pidfd.get(), SIGTERM);
    m_root->signal(SIGTERM);

    const auto deadline = ChildProcess::Clock::now() + grace;
    for (;;) {
        adoptGroupMembers(ProcessTable::snapshot(), SIGTERM);
        const std::vector<int> running = runningPidfds();
        if (running.empty())
            break;
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - ChildProcess::Clock::now());
        if (remaining.count() <= 0)
            break;
        pidfd::waitForAnyEnd(running, std::min(remaining, kGroupPollInterval));
    }

    for (const Member &member : m_members) {
        if (!pidfd::hasEnded(member.pidfd.get()))
            pidfd::sendSignal(member.pidfd.get(), SIGKILL);
    }
    // The root is not reaped while it exists, so its group number cannot have been reused.
    ::killpg(m_root->processGroup(), SIGKILL);
    m_root->signal(SIGKILL);
}

} // namespace quorvel
