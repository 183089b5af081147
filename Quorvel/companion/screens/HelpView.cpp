/*
 * Builds the help page once, in the constructor, from two fixed Markdown strings, each shown by a
 * MarkdownView inside its own card. The page reads no application state, so nothing here refreshes
 * it later.
 */
#include "Quorvel/companion/screens/HelpView.h"

#include "shared/ui-kit/MarkdownView.h"
#include "shared/ui-kit/Surfaces.h"

namespace quorvel {

// Adjacent literals join with nothing between them, so each piece that breaks mid-sentence must
// keep its trailing space.
const QString HelpView::activationText = QStringLiteral(
    "Quorvel adds a panel inside Final Cut Pro. There is **no plug-in to copy** — Final Cut finds the extension "
    "automatically once Quorvel is installed.\n\n1. Open **Final Cut Pro**.\n2. Choose **Window ▸ Extensions ▸ "
    "Quorvel Final Cut**.\n3. Sign in if prompted, and the Quorvel panel docks on the right.");

// Each topic is a bold question, a single line break and its answer; a blank line starts the next
// topic.
const QString HelpView::troubleshootingText = QStringLiteral(
    "**The extension isn't listed in Final Cut.**\nQuit and reopen Final Cut Pro after installing Quorvel, then "
    "check **Window ▸ Extensions** again.\n\n**The panel loads but actions don't run.**\nOpen **Diagnostics** and run "
    "the checks. If the broker is not registered or not reachable, the **Install** page walks you through "
    "registering and approving the background helper.\n\n**macOS asks to approve a Quorvel background item.**\n"
    "That's expected — the broker runs as a Login Item. Approve it in **System Settings ▸ General ▸ Login Items**.");

// Both cards take the same violet, and nullopt leaves out the subtitle that Card accepts as its
// second argument.
HelpView::HelpView(QWidget *parent) : PageScaffold(parent)
{
    const QColor violet = Theme::color(Theme::Palette::purple);
    addContent(new PageHeader(QStringLiteral("Help"), QStringLiteral("Activation docs & support")));
    addContent(new Card(QStringLiteral("Activating the extension"), std::nullopt,
                        QStringLiteral("questionmark.circle.fill"), violet, 20, true, new MarkdownView(activationText)));
    addContent(new Card(QStringLiteral("Troubleshooting"), std::nullopt, QStringLiteral("wrench.and.screwdriver.fill"),
                        violet, 20, true, new MarkdownView(troubleshootingText)));
}

} // namespace quorvel
