#pragma once

#include "shared/protocol/QuorvelFinalCutVisibleProjectAXProbeReply.h"

#include <QString>

#include <optional>
#include <vector>

namespace quorvel {

class AccessibilityElement;

// Finds which project Final Cut's window shows, through Accessibility: the title of the
// timeline toolbar's project button, the duration in its project info text, and whether a
// timeline area is on screen. Reads the window tree once per call, changes nothing, keeps no
// state and never fails: every outcome is a reply. Blocks its thread while it reads, so it runs
// only on the probe coordinator's queue.
namespace QuorvelFCPVisibleProjectAXProbe {

struct AXNode {
    QString path;
    QString role;
    QString subrole;
    QString title;
    QString value;
    QString description;
    QString help;
    QString identifier;
};

struct WindowSnapshot {
    QString sourceWindow;  // "mainWindow" or "focusedWindow"
    std::vector<AXNode> nodes;  // in visiting order, parents before children
};

QuorvelFinalCutVisibleProjectAXProbeReply probe(bool prompt, bool openSettingsIfUntrusted);

// The parts of the probe, exposed so that their rules can be checked one by one.
std::vector<WindowSnapshot> windowSnapshots(const AccessibilityElement &application);
QuorvelFinalCutVisibleProjectAXProbeReply reply(const WindowSnapshot &snapshot);
std::optional<double> parseDuration(const QString &projectInfoText);

} // namespace QuorvelFCPVisibleProjectAXProbe

} // namespace quorvel
