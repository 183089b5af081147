/*
 * Feeds three markup payloads through six widget builders and checks that a label holding the
 * payload exposes it unchanged, stays short and paints no red. The table pairs a case name with a
 * function that turns the text into a widget, so the one test at the end runs the same checks over
 * toasts, an empty list, two dialogs and a generation row. The picture must be on disk before the
 * payloads are checked, since one of them names its path and a missing file would prove nothing.
 */
#include "Quorvel/editor/services/generate/GenerateStore.h"
#include "Quorvel/editor/ui/chat-view/ChatViewActions.h"
#include "Quorvel/editor/ui/generate/GenerateJobsView.h"

#include "shared/ui-kit/ConfirmationDialog.h"
#include "shared/ui-kit/EmptyStateView.h"
#include "shared/ui-kit/Toasts.h"

#include "tests/testkit/TestEnvironment.h"

#include <QAccessible>
#include <QImage>
#include <QLabel>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace quorvel {
namespace {

// Names, agent text and peers' error strings reach these widgets from outside. Whatever markup
// they hold must be shown as the characters it is: no bold, no link, no picture loaded.
struct OutsideTextCase {
    const char *name;
    // Builds the widget showing `text`; the returned widget owns everything it shows.
    std::function<std::unique_ptr<QWidget>(const QString &text)> show;
};

std::unique_ptr<QWidget> hostedChatThreadDialog(const QString &text)
{
    auto host = std::make_unique<QWidget>();
    host->resize(600, 400);
    host->show();
    presentChatThreadDialog(host.get(), QStringLiteral("Close Thread"), text, QStringLiteral("Close"), [] {},
                            [](QMessageBox *) {});
    return host;
}

std::unique_ptr<QWidget> confirmationAlert(const QString &text)
{
    // Static, because the modifier is handed the flag's address, which has to stay valid after
    // this function has returned the alert.
    static bool presented = true;
    const auto config = std::make_shared<ConfirmationDialogConfig>(QStringLiteral("Delete Asset?"), text,
                                                                   QStringLiteral("Delete"), QStringLiteral("Cancel"),
                                                                   ConfirmationDialogConfigProtocol::ButtonRole::destructive);
    // Set again on each call: the case runs once per payload, and the flag outlives the alert made
    // for the payload before.
    presented = true;
    return ConfirmationDialogModifier(config, &presented, [] {}).makeAlert(nullptr, {});
}

const GenerateToolCatalogLoader &generateCatalog()
{
    // Loaded on the first call and kept for the rest of the run, because the stores are given its
    // address.
    static const GenerateToolCatalogLoader catalog(
        GenerateToolCatalogLoader::loadCatalog(testing::sourceDir() + QStringLiteral("/resources/editor/GenerateTools.json")));
    return catalog;
}

// The jobs view keeps a reference to its store: both live in one holder widget.
class GenerationRows : public QWidget {
public:
    explicit GenerationRows(const QString &name)
        : m_store(std::weak_ptr<GenerateProjectContext>{}, GenerateToolFamily::imageGeneration, &generateCatalog())
    {
        GenerateJob finished;
        finished.id = QUuid::createUuid();
        finished.status = GenerateJobStatus::completed;
        finished.progress = 1;
        // The tested text goes in as the result's name. The path is not the picture the test
        // writes, so red in this row can come from the name alone.
        finished.result = GenerateResult{QStringLiteral("/nowhere/result.png"), name, AssetModelType::image, std::nullopt};
        m_store.setJobs({finished});
        new GenerateJobsView(m_store, {}, this);
        resize(900, 400);
    }

private:
    GenerateStore m_store;
};

const OutsideTextCase outsideTextCases[] = {
    {"a toast's title", [](const QString &text) -> std::unique_ptr<QWidget> {
         return std::make_unique<ManagerToastView>(Toast{QUuid::createUuid(), ToastKind::error, text, std::nullopt}, [] {});
     }},
    {"a toast's message", [](const QString &text) -> std::unique_ptr<QWidget> {
         return std::make_unique<ManagerToastView>(Toast{QUuid::createUuid(), ToastKind::info, QStringLiteral("Saved"), text},
                                                   [] {});
     }},
    {"an empty list's explanation", [](const QString &text) -> std::unique_ptr<QWidget> {
         return std::make_unique<EmptyStateView>(QStringLiteral("tray"), QStringLiteral("Nothing here"), text, std::nullopt,
                                                 std::function<void()>{});
     }},
    {"a chat thread dialog's message", hostedChatThreadDialog},
    {"a confirmation's message", confirmationAlert},
    {"a generation's name", [](const QString &text) -> std::unique_ptr<QWidget> {
         return std::make_unique<GenerationRows>(text);
     }},
};

// The text the label shows, as a screen reader reads it: markup the label reads as rich text
// is gone from it.
QString shownText(QLabel &label)
{
    // Without an accessible interface the answer is an empty string, which equals no payload, so
    // the comparison fails instead of passing unnoticed.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&label);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

TEST(OutsideTextShownLiterallyTest, MarkupInOutsideTextIsShownAsTheCharactersItIs)
{
    testing::ScratchDir scratch;
    const QString picture = scratch.filePath(QStringLiteral("tall.png"));
    // More than twice as tall as the 150 px limit below and filled with one plain colour, so a
    // label that loads it gives itself away both by its size hint and by its pixels.
    QImage tall(40, 304, QImage::Format_RGB32);
    tall.fill(Qt::red);
    ASSERT_TRUE(tall.save(picture));
    const QString payloads[] = {
        QStringLiteral("<b>Bold</b> take"),
        QStringLiteral("<a href=\"https://example.com/x\">link</a> take"),
        QStringLiteral("<img src=\"%1\"> Titles").arg(picture),
    };

    for (const OutsideTextCase &row : outsideTextCases) {
        for (const QString &payload : payloads) {
            SCOPED_TRACE(std::string(row.name) + ": " + payload.toStdString());
            const std::unique_ptr<QWidget> widget = row.show(payload);
            ASSERT_TRUE(widget);
            widget->show();
            // findChildren leaves out the widget it is called on, so a widget that is itself a
            // label is added by hand.
            QList<QLabel *> labels = widget->findChildren<QLabel *>();
            if (auto *self = qobject_cast<QLabel *>(widget.get()))
                labels.append(self);
            int shown = 0;
            for (QLabel *label : labels) {
                // QLabel::text() gives back the string as it was set, tags included, in either
                // text format. It finds the labels to check but cannot tell whether the markup was
                // interpreted; the accessible name does that.
                if (!label->text().contains(payload))
                    continue;
                ++shown;
                EXPECT_EQ(shownText(*label).toStdString(), payload.toStdString()) << "read as markup";
                EXPECT_LT(label->sizeHint().height(), 150) << "the 304 px picture was loaded";
                // At its hinted size the label has room for its content, so a picture is not
                // missed for being clipped.
                label->resize(label->sizeHint());
                const QImage grabbed = label->grab().toImage();
                bool red = false;
                for (int y = 0; y < grabbed.height() && !red; ++y)
                    for (int x = 0; x < grabbed.width() && !red; ++x)
                        red = grabbed.pixelColor(x, y) == QColor(Qt::red);
                EXPECT_FALSE(red) << "the picture was drawn";
            }
            // A widget that shows the text in no label would skip the checks in the loop, so at
            // least one match is required.
            EXPECT_GT(shown, 0) << "no label shows the text";
        }
    }
}

} // namespace
} // namespace quorvel
