#pragma once

#include <QString>

namespace quorvel::CommandLinePlayer {

// The first of pw-play, paplay and aplay found on PATH: the system's command-line players, which
// play a WAV file given as their one argument. Empty when there is none.
QString systemProgram();

} // namespace quorvel::CommandLinePlayer
