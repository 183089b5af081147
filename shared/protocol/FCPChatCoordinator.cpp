/*
 * Starts the coordinator with empty state; a non-null parent owns it.
 */
#include "shared/protocol/FCPChatCoordinator.h"

namespace quorvel {

FCPChatCoordinator::FCPChatCoordinator(QObject *parent) : QObject(parent) {}

} // namespace quorvel
