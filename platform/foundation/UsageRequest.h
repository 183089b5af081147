#pragma once

#include <QString>

// A command-line tool asked only for its usage: "--help" or "-h" as its one argument. The tool
// then prints the usage on its terminal and ends before it starts anything (a log, a device
// identifier, a framework, a child), since the question changes nothing.
namespace quorvel::UsageRequest {

bool asksOnlyForUsage(int argc, char **argv);

// Writes `usage` to standard output, with a final line feed, and gives the exit status 0.
int printUsage(const QString &usage);

} // namespace quorvel::UsageRequest
