#pragma once

#include <QByteArray>

#include <sys/types.h>

namespace quorvel {

// The process groups of the children that end with this process. The kernel's parent-death
// signal reaches a child alone, and only once the thread that started it is gone; when this
// process exits its way out (a termination signal it handles, the end of main), the groups of
// these children are ended first with the child's own death signal, so that nothing they
// started goes on without them. Killed outright, this process runs nothing more: a guard process
// (ChildrenGuard) forked at the start of the program (else at the first such child) holds the
// list too and, as soon as this process is gone, ends each child with every process descended
// from it, whichever thread started the child and whatever ended this process; exiting its way
// out, this process has the guard do the same first.
//
// A thread that waits for such a child and sees it end during the exit stays where it is until
// the process is gone: what it would do with the result could only race the exit's own clean-up.
namespace ChildrenEndedAtExit {

void add(pid_t processGroup, int signal);
// Before the child is reaped, while its number is still its group's.
void remove(pid_t processGroup);
// Called by a thread that has seen such a child end: holds the thread if the exit ended it.
void holdIfEndedByTheExit();
// Whether the guard runs (it is started here at the first ask): then it ends, with each child,
// every process the child started, also one that left its group or session, and the child
// needs no parent-death signal of its own (which would end it before the guard finds what it
// started).
bool guardsEveryDescendant();
// Starts the guard now, at the start of a program whose children end with it. The guard is a
// fork that never execs: every page this process has when the guard starts stays the guard's too
// (its own copy once this process writes the page), so it is started while this process is still
// small, not at a first child that may come once this process holds gigabytes.
void startGuard();

// A request the guard sends to a loopback service (at `port` of 127.0.0.1, else of ::1) when
// this process ends, killed or exiting its way out, unless taken back first: for a process that
// service started for this one, which only it can end. Gives the request's number, or -1 when
// there is no guard to send it.
int sendWhenEnded(quint16 port, const QByteArray &request);
void takeBack(int request);

// From now on every child this process starts ends with it, but for those whose options say
// they outlive it (a program opened for the user): for a process whose children all work for it.
void coverEveryChild();
bool coversEveryChild();

} // namespace ChildrenEndedAtExit

} // namespace quorvel
