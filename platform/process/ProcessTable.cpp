/*
 * Reads the process table from /proc, one stat file per numeric directory. Nothing holds the table
 * still meanwhile, so a snapshot is not a single instant: a process that ends between the listing
 * and its read is left out.
 */
#include "platform/process/ProcessTable.h"

#include <QByteArray>

#include <charconv>
#include <cstdio>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace quorvel::ProcessTable {

namespace {

// from_chars accepts no leading blanks, so they are skipped here; the cursor then stops just after
// the number, ready for the next field.
std::optional<long> parseNumber(const char *&cursor, const char *end)
{
    while (cursor < end && *cursor == ' ')
        ++cursor;
    long value = 0;
    const auto [next, error] = std::from_chars(cursor, end, value);
    if (error != std::errc())
        return std::nullopt;
    cursor = next;
    return value;
}

// The command name sits in parentheses and may itself hold blanks and parentheses,
// so the fields after it are found from the last closing parenthesis.
std::optional<ProcessEntry> parseStat(pid_t pid, const char *text, size_t length)
{
    const char *end = text + length;
    const char *close = nullptr;
    for (const char *p = text; p < end; ++p) {
        if (*p == ')')
            close = p;
    }
    if (!close || close + 3 >= end)
        return std::nullopt;
    // For "7 (a) b) S 1 7" the last parenthesis is the one after b; two bytes on stands the state
    // S, followed by parent 1 and group 7.
    const char *cursor = close + 2;
    ProcessEntry result;
    result.pid = pid;
    result.state = *cursor++;
    const auto parent = parseNumber(cursor, end);
    const auto group = parseNumber(cursor, end);
    if (!parent || !group)
        return std::nullopt;
    result.parentPid = static_cast<pid_t>(*parent);
    result.processGroup = static_cast<pid_t>(*group);
    return result;
}

} // namespace

std::optional<ProcessEntry> entry(pid_t pid)
{
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char buffer[1024];
    // The buffer is not null-terminated, so the byte count goes to the parser as its bound.
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (count <= 0)
        return std::nullopt;
    return parseStat(pid, buffer, static_cast<size_t>(count));
}

QList<ProcessEntry> snapshot()
{
    QList<ProcessEntry> result;
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir("/proc"), ::closedir);
    if (!dir)
        return result;
    while (const dirent *item = ::readdir(dir.get())) {
        int pid = 0;
        const char *name = item->d_name;
        const char *nameEnd = name + std::char_traits<char>::length(name);
        const auto [next, error] = std::from_chars(name, nameEnd, pid);
        // The whole name must be a positive number: "self" does not parse, and "12x" stops before
        // its end.
        if (error != std::errc() || next != nameEnd || pid <= 0)
            continue;
        if (auto parsed = entry(pid))
            result.append(*parsed);
    }
    return result;
}

} // namespace quorvel::ProcessTable
