#include "shared/chat-widgets/skills/SkillsModalView.h"

#include "shared/config/UserSettings.h"
#include "shared/workspace/SlashCommandRegistry.h"

#include "tests/testkit/TestEnvironment.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/ManualClock.h"

#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using namespace std::chrono_literals;

const QString kHelpKey = QStringLiteral("FeatureFlags.UserSettings.showSkillsModalHelp");

SlashCommandDefinition command(const char *text)
{
    return {QString::fromLatin1(text), QStringLiteral("blurb"), QStringLiteral("instruction"), true};
}

class SkillsModalViewTest : public ::testing::Test {
protected:
    SkillsModalViewTest() : clock(std::make_shared<ManualClock>()), scopedClock(clock) { forgetHelpSetting(); }
    ~SkillsModalViewTest() override { forgetHelpSetting(); }
    static void forgetHelpSetting()
    {
        if (UserDefaults::standard()->object(kHelpKey))
            UserDefaults::standard()->remove(kHelpKey);
    }
    void drain()
    {
        for (int turn = 0; turn < 4; ++turn)
            QCoreApplication::processEvents();
    }
    void advance(std::chrono::milliseconds by)
    {
        clock->advance(by);
        drain();
    }

    std::shared_ptr<ManualClock> clock;
    ScopedSharedClock scopedClock;
};

TEST_F(SkillsModalViewTest, DemonstrationRecords)
{
    struct Case {
        const char *name;
        QList<SlashCommandDefinition> visible;
        QStringList fullTexts;
    };
    const Case cases[] = {
        {"all four present, in demo order",
         {command("/music"), command("/zooms"), command("/clip"), command("/coach"), command("/vfx")},
         {"/coach let's chat about a new TikTok idea", "/clip find the best 30s from my latest recording", "/zooms",
          "/music chill lo-fi please"}},
        {"some missing", {command("/vfx"), command("/zooms")}, {"/zooms"}},
        {"none of them", {command("/vfx"), command("/copy")}, {"/vfx"}},
        {"empty list", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList texts;
        for (const SkillsDemoExample &example : buildSkillsDemoExamples(c.visible))
            texts.append(example.fullText());
        EXPECT_EQ(texts, c.fullTexts);
    }
    // A cycle: 350 ms, 45 ms per character, 800 ms, 2.2 s of bubble, 500 ms.
    std::chrono::milliseconds total{0};
    for (const SkillsDemoStep &step : skillsDemoCycle(QStringLiteral("/zooms")))
        total += step.hold;
    EXPECT_EQ(total, 4120ms);
}

TEST_F(SkillsModalViewTest, RowsOfferInsertionOnlyWithACallback)
{
    QList<SlashCommandDefinition> inserted;
    int dismissals = 0;
    SkillsModalView modal([&](const SlashCommandDefinition &skill) { inserted.append(skill); },
                          SkillsModalView::Flavor::finalCutPanel);
    QObject::connect(&modal, &SkillsModalView::dismissed, [&] {
        EXPECT_EQ(inserted.size(), 1); // the insert runs before the modal closes
        ++dismissals;
    });
    const QList<SlashCommandDefinition> &visible = SlashCommandRegistry::visibleCommands();
    ASSERT_EQ(modal.rows().size(), visible.size());
    for (qsizetype i = 0; i < visible.size(); ++i) {
        EXPECT_EQ(modal.rows().at(i)->command().command, visible.at(i).command);
        ASSERT_TRUE(modal.rows().at(i)->insertButton());
        EXPECT_EQ(modal.rows().at(i)->insertButton()->accessibleName(),
                  QStringLiteral("Insert ") + visible.at(i).command + QStringLiteral(" into chat"));
    }
    modal.rows().at(2)->insertButton()->click();
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted.first().command, visible.at(2).command);
    EXPECT_EQ(inserted.first().systemInstruction, visible.at(2).systemInstruction);
    EXPECT_EQ(dismissals, 1);

    SkillsModalView browseOnly({}, SkillsModalView::Flavor::editor);
    for (SkillRowView *row : browseOnly.rows())
        EXPECT_FALSE(row->insertButton());
    int closed = 0;
    QObject::connect(&browseOnly, &SkillsModalView::dismissed, [&] { ++closed; });
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&browseOnly, &escape);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(SkillsModalView::backgroundColor(SkillsModalView::Flavor::finalCutPanel),
              QColor::fromRgbF(0.075f, 0.078f, 0.088f));
}

TEST_F(SkillsModalViewTest, TheDemonstrationTypesAndTheHelpToggleIsRemembered)
{
    SkillsModalView modal({}, SkillsModalView::Flavor::editor);
    EXPECT_TRUE(modal.isHelpExpanded()); // never stored: expanded
    modal.show();
    drain();
    EXPECT_TRUE(modal.typedText().isEmpty());
    advance(350ms);
    EXPECT_EQ(modal.typedText(), QStringLiteral("/"));
    advance(45ms);
    advance(45ms);
    EXPECT_EQ(modal.typedText(), QStringLiteral("/co"));

    modal.toggleHelp(); // collapsing stops typing at once
    EXPECT_FALSE(modal.isHelpExpanded());
    EXPECT_FALSE(FeatureFlags::UserSettings::showSkillsModalHelp());
    EXPECT_EQ(modal.demoIndex(), 1);
    const QString frozen = modal.typedText();
    advance(2s);
    EXPECT_EQ(modal.typedText(), frozen);

    modal.toggleHelp(); // the next record starts from an empty line
    EXPECT_TRUE(FeatureFlags::UserSettings::showSkillsModalHelp());
    EXPECT_TRUE(modal.typedText().isEmpty());
    EXPECT_FALSE(modal.showSentBubble());
    advance(350ms);
    EXPECT_EQ(modal.typedText(), QStringLiteral("/"));
    const QString clipText = SkillsModalView::demoExamples().at(1).fullText();
    for (qsizetype i = 1; i < clipText.size(); ++i)
        advance(45ms);
    EXPECT_EQ(modal.typedText(), clipText);
    advance(845ms);
    EXPECT_TRUE(modal.typedText().isEmpty());
    EXPECT_TRUE(modal.showSentBubble());
    advance(2200ms);
    EXPECT_FALSE(modal.showSentBubble());
    advance(500ms);
    EXPECT_EQ(modal.demoIndex(), 2);

    modal.resize(560, 760);
    advance(350ms); // the next record's first character
    EXPECT_TRUE(modal.grab().toImage().save(testing::binaryDir() +
                                            QStringLiteral("/tests/shared/chat-widgets/skills/skills-modal.png")));

    FeatureFlags::UserSettings::setShowSkillsModalHelp(false);
    SkillsModalView collapsed({}, SkillsModalView::Flavor::editor);
    collapsed.show();
    advance(1s);
    EXPECT_FALSE(collapsed.isHelpExpanded());
    EXPECT_TRUE(collapsed.typedText().isEmpty());
}

} // namespace
} // namespace quorvel
