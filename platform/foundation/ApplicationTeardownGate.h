#pragma once

#include <optional>

// Work on worker threads that uses what goes with the application object: the GUI platform's
// fonts, or a module whose static objects the exit handlers destroy. The application's teardown
// closes the gate before anything of it goes and waits for the work inside to leave (each piece
// holds it for one picture or one frame at a time); work that asks after that never enters. The
// gate opens again for a process that makes a new application object.
namespace quorvel::ApplicationTeardownGate {

// Holds the gate while it lives.
class Pass {
public:
    Pass(const Pass &) = delete;
    Pass &operator=(const Pass &) = delete;
    Pass(Pass &&other) noexcept;
    Pass &operator=(Pass &&) = delete;
    ~Pass();

private:
    friend std::optional<Pass> enter();
    Pass() = default;
    bool m_held = true;
};

// A pass, or none once the teardown has closed the gate.
std::optional<Pass> enter();

// Whether the teardown has closed the gate: work inside stops at its next step.
bool isClosing();

} // namespace quorvel::ApplicationTeardownGate
