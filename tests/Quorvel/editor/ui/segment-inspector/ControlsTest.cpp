/*
 * Drives the segment inspector's controls with real Qt focus, key and mouse events and checks what
 * reaches the bound value. The tests bind a control to local variables through a getter and a
 * setter, so they can compare the stored value, the shown text and the number of commits
 * separately. Most number-box tests put their fields in one small window and need a fixed order:
 * build the field, show and activate the window, focus, type, then commit by Return or by leaving
 * the box. Other tests check row geometry, painted pixels and the plain helper functions for
 * formatting, mapping and lookup.
 */
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorContainer.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorFieldHelpers.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorOptions.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorRows.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorSwitch.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorTextField.h"
#include "Quorvel/editor/ui/segment-inspector/controls/NumericMiniField.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "InspectorViewTestSupport.h"
#include "Quorvel/editor/store/EditorStore.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "tests/testkit/ScopedLocale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace quorvel::testing {
namespace {

// A window holding the field under test and a second field to move focus to, as a user clicks
// from one box to the next.
struct ControlsWindow {
    // Declared first because the two members below are built with its address, and members are
    // initialised in declaration order. As the parent it also deletes the layout and the fields
    // added to it.
    QWidget window;
    QVBoxLayout *layout = new QVBoxLayout(&window);
    QLineEdit *elsewhere = new QLineEdit(&window);

    ControlsWindow() { layout->addWidget(elsewhere); }
    void show()
    {
        window.resize(240, 120);
        window.show();
        // A widget has keyboard focus only while its window is the active one, so every later wait
        // on hasFocus() depends on this activation.
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

// Value and commit count are kept apart because a commit may leave the value as it was: typing
// "1.50" over a shown "1.5" still counts one commit.
struct Committed {
    double value = 0;
    int commits = 0;
};

// The bounds are in units of the stored value, not of the shown text. With multiplier 100 and
// bounds 0 to 1, a typed 150 is read as 1.5, stored as 1 and shown as "100".
NumericMiniField *fieldOver(ControlsWindow &window, Committed &state, double lower, double upper, double multiplier,
                            int minimumDigits, int maximumDigits)
{
    NumericMiniField::Config config;
    // Both lambdas hold the state by reference, so the field and the test look at one and the same
    // value, and a test can change it behind the field's back.
    config.value = {[&state] { return state.value; }, [&state](double value) { state.value = value; }};
    // The least and the most fraction digits shown: {0, 2} gives "1.5" for 1.5, while {2, 2} gives
    // "4.00" for 4.
    config.formatter = {minimumDigits, maximumDigits};
    config.lower = lower;
    config.upper = upper;
    config.displayMultiplier = multiplier;
    config.onCommit = [&state] { ++state.commits; };
    auto *field = new NumericMiniField(std::move(config), &window.window);
    window.layout->addWidget(field);
    return field;
}

// Types the draft into a focused field (a newline cannot be typed into a line, so the draft text
// is put in place whole), then presses Return or leaves the field.
void typeAndCommit(NumericMiniField *field, QLineEdit *elsewhere, const QString &draft, bool withReturn)
{
    // Focus has to be in the field before the draft is typed, since the path without Return
    // commits through the loss of that focus.
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
    // Clearing the box first makes an empty draft a real edit. Without it, the case with no text
    // would leave the old number standing and test nothing.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    // A draft with a leading blank goes this way as well, so both " 42 " and "  42\n" arrive in
    // the box with their blanks intact.
    if (draft.contains(QLatin1Char('\n')) || draft.startsWith(QLatin1Char(' ')))
        field->setText(draft);
    else
        QTest::keyClicks(field, draft);
    // Callers check the value straight after this, without waiting, so the commit has to happen
    // within the key press or the focus change itself. After Return the focus stays in the field.
    if (withReturn)
        QTest::keyClick(field, Qt::Key_Return);
    else
        elsewhere->setFocus();
}

// Covers the three outcomes of a draft: a number is clamped and stored, text that is no number
// brings the old text back, and the text already shown does nothing. The expected texts use a
// decimal point, and no locale is set here, so the surrounding locale must use one too.
TEST(NumericMiniFieldTest, TypedTextCommitsTheClampedValueOrRevertsWithoutCommitting)
{
    struct Case {
        const char *name;
        double start;
        double lower, upper, multiplier;
        int minimumDigits, maximumDigits;
        QString typed;
        bool withReturn;
        double expectedValue;
        QString expectedText;
        // Zero together with an unchanged value means the draft was dropped. One with an unchanged
        // value means it was written again.
        int expectedCommits;
    };
    // The infinite drafts are numbers and end on a bound: 1e400 is beyond the range of a double,
    // so it counts as infinity and stores 10. A nan cannot be ordered against the bounds, so it is
    // refused like letters. The comparison with the shown text is by characters, not by value,
    // which is why "1.50" commits where "1.5" does not.
    const Case cases[] = {
        {"blanks and a line break around the number", 1, 0, 100, 1, 0, 2, QStringLiteral("  42\n"), true, 42, "42", 1},
        {"blanks committed by leaving the box", 1, 0, 100, 1, 0, 2, QStringLiteral(" 42 "), false, 42, "42", 1},
        {"letters revert", 1.5, 0, 10, 1, 0, 2, QStringLiteral("abc"), true, 1.5, "1.5", 0},
        {"empty text reverts", 1.5, 0, 10, 1, 0, 2, QString(), true, 1.5, "1.5", 0},
        {"the shown text commits nothing", 1.5, 0, 10, 1, 0, 2, QStringLiteral("1.5"), true, 1.5, "1.5", 0},
        {"1.50 against 1.5 writes again", 1.5, 0, 10, 1, 0, 2, QStringLiteral("1.50"), true, 1.5, "1.5", 1},
        {"multiplier 100, 150 clamps to 1", 0.5, 0, 1, 100, 0, 0, QStringLiteral("150"), true, 1, "100", 1},
        {"multiplier 100, -5 clamps to 0", 0.5, 0, 1, 100, 0, 0, QStringLiteral("-5"), true, 0, "0", 1},
        {"nan is refused", 2, 0, 10, 1, 0, 2, QStringLiteral("nan"), true, 2, "2", 0},
        {"inf clamps to the upper bound", 2, 0, 10, 1, 0, 2, QStringLiteral("inf"), true, 10, "10", 1},
        {"-inf clamps to the lower bound", 2, -10, 10, 1, 0, 2, QStringLiteral("-inf"), true, -10, "-10", 1},
        {"1e400 overflows and clamps to the upper bound", 2, 0, 10, 1, 0, 2, QStringLiteral("1e400"), false, 10, "10", 1},
        {"exponent read by the fallback parser", 2, 0, 1000, 1, 0, 2, QStringLiteral("1e2"), true, 100, "100", 1},
        {"a decimal comma is not a number", 2, 0, 10, 1, 0, 2, QStringLiteral("1,5"), true, 2, "2", 0},
        {"above the range stores the upper bound", 1, 0, 4, 1, 2, 2, QStringLiteral("9"), true, 4, "4.00", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new window and field, so neither a draft nor a commit count carries
        // over from the case before.
        ControlsWindow window;
        Committed state{c.start, 0};
        NumericMiniField *field = fieldOver(window, state, c.lower, c.upper, c.multiplier, c.minimumDigits, c.maximumDigits);
        window.show();
        typeAndCommit(field, window.elsewhere, c.typed, c.withReturn);
        EXPECT_DOUBLE_EQ(state.value, c.expectedValue);
        // Guards the inf, -inf and 1e400 cases: what remains stored has to be a bound, never the
        // infinity that was typed.
        EXPECT_TRUE(std::isfinite(state.value));
        EXPECT_EQ(field->text(), c.expectedText);
        EXPECT_EQ(state.commits, c.expectedCommits);
    }
}

// The user's locale decides the decimal sign shown, and a point is accepted beside it. A comma is
// read only where the locale uses it: "2,25" is 2.25 in German, while "1,5" in English is refused
// and the box returns to "1.50".
TEST(NumericMiniFieldTest, NumbersShowAndReadInTheUsersLocaleAndAPointStillReads)
{
    struct Case {
        const char *name;
        const char *locale;
        double start, lower;
        QString shown, typed;
        double expectedValue;
        QString expectedText;
        int expectedCommits;
    };
    // In the German group separator case "1.500" has to be read as 1.5. Read as a grouped 1500 it
    // would be clamped to the upper bound of 10 and show "10,00".
    const Case cases[] = {
        {"German decimal comma", "de_DE", 1.5, 0, QStringLiteral("1,50"), QStringLiteral("2,25"), 2.25, QStringLiteral("2,25"), 1},
        {"German with a point", "de_DE", 1.5, 0, QStringLiteral("1,50"), QStringLiteral("2.5"), 2.5, QStringLiteral("2,50"), 1},
        {"German group separator is not grouping", "de_DE", 2, 0, QStringLiteral("2,00"), QStringLiteral("1.500"), 1.5,
         QStringLiteral("1,50"), 1},
        {"German minus", "de_DE", -0.5, -1, QStringLiteral("-0,50"), QStringLiteral("-0,75"), -0.75, QStringLiteral("-0,75"), 1},
        {"Japanese point", "ja_JP", 1.5, 0, QStringLiteral("1.50"), QStringLiteral("2.25"), 2.25, QStringLiteral("2.25"), 1},
        {"English comma is no number", "en_US", 1.5, 0, QStringLiteral("1.50"), QStringLiteral("1,5"), 1.5, QStringLiteral("1.50"), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Has to stand before the field is made, because the first check below is on text the
        // field formats without any typing. It lives for one pass of the loop, so each case runs
        // under its own locale.
        const testing::ScopedLocale locale((std::string(c.locale) + ".UTF-8").c_str());
        ControlsWindow window;
        Committed state{c.start, 0};
        NumericMiniField *field = fieldOver(window, state, c.lower, 10, 1, 2, 2);
        window.show();
        EXPECT_EQ(field->text(), c.shown);
        typeAndCommit(field, window.elsewhere, c.typed, true);
        EXPECT_DOUBLE_EQ(state.value, c.expectedValue);
        EXPECT_EQ(field->text(), c.expectedText);
        EXPECT_EQ(state.commits, c.expectedCommits);
    }
}

// Follows one field through a whole edit: a bound value that changes during typing must not
// replace the draft, and a draft committed by Return must not be committed a second time when the
// focus leaves.
TEST(NumericMiniFieldTest, ReturnThenFocusLossCommitsOnceAndStoreValuesWaitForTheTyping)
{
    ControlsWindow window;
    Committed state{0.25, 0};
    NumericMiniField *field = fieldOver(window, state, 0, 1, 100, 0, 1);
    EXPECT_EQ(field->text(), QStringLiteral("25")) << "0.25 shown through multiplier 100";
    window.show();

    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
    field->selectAll();
    // Read back through the multiplier: 60 / 100 = 0.6 is what the commit below stores.
    QTest::keyClicks(field, QStringLiteral("60"));
    // A value arriving from the store while the user types leaves the typed text alone.
    state.value = 0.3;
    // The binding is only a getter and a setter and cannot announce a change, so the field has to
    // be told that the value has moved.
    field->valueDidChange();
    EXPECT_EQ(field->text(), QStringLiteral("60"));

    QTest::keyClick(field, Qt::Key_Return);
    // The focus loss is the second chance to commit. After Return the box already shows the
    // committed number, so there must be nothing left to write.
    window.elsewhere->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !field->hasFocus(); }));
    // The draft wins over the 0.3 that arrived during typing, because Return writes what the box
    // shows.
    EXPECT_DOUBLE_EQ(state.value, 0.6);
    EXPECT_EQ(state.commits, 1) << "Return, then focus loss: one commit";

    // Unfocused, the box follows the bound value.
    state.value = 0.8;
    field->valueDidChange();
    EXPECT_EQ(field->text(), QStringLiteral("80"));
}

// Two fields share one focus variable held by their owner. Moving it from one to the other has to
// commit the draft of the field left behind, without that field disturbing the owner's new choice.
TEST(NumericMiniFieldTest, SharedOwnerFocusCommitsWhenFocusMovesToTheSibling)
{
    ControlsWindow window;
    // Holds the number of the field that should have focus: 0 for the first, 1 for the second, and
    // no value when neither should.
    std::optional<int> ownerFocus;
    Binding<std::optional<int>> focus{[&] { return ownerFocus; }, [&](std::optional<int> value) { ownerFocus = value; }};
    Committed clipIn{1, 0}, clipOut{3, 0};
    auto make = [&](Committed &state, int focusValue, InspectorCanaryTargetID canary) {
        NumericMiniField::Config config;
        config.value = {[&state] { return state.value; }, [&state](double value) { state.value = value; }};
        config.formatter = InspectorNumberFormatter::withFractionDigits(2);
        config.lower = 0;
        config.upper = 10;
        config.onCommit = [&state] { ++state.commits; };
        // Pairs the shared variable with this field's own number, so the field can tell whether
        // the owner means it or its sibling.
        config.externalFocus = NumericMiniField::ExternalFocus{focus, focusValue};
        config.canaryTarget = canary;
        auto *field = new NumericMiniField(std::move(config), &window.window);
        window.layout->addWidget(field);
        return field;
    };
    NumericMiniField *in = make(clipIn, 0, InspectorCanaryTargetID::clipInField);
    NumericMiniField *out = make(clipOut, 1, InspectorCanaryTargetID::clipOutField);
    window.show();
    // The canary target becomes the widget's object name, by which the field can be found from
    // outside.
    EXPECT_EQ(in->objectName(), QStringLiteral("clipInField"));

    // Changing the variable alone moves nothing. The field compares it with its own number when
    // told of the change, and then takes the Qt focus.
    ownerFocus = 0;
    in->externalFocusDidChange();
    ASSERT_TRUE(QTest::qWaitFor([&] { return in->hasFocus(); }));
    in->selectAll();
    QTest::keyClicks(in, QStringLiteral("2.5"));
    // The owner moves its focus straight to the other field.
    ownerFocus = 1;
    // The field gaining focus is told first. By taking the Qt focus it makes the other one lose it
    // with "2.5" still uncommitted, which is the path under test. The field left behind is told
    // afterwards, when the variable already names its sibling.
    out->externalFocusDidChange();
    in->externalFocusDidChange();
    ASSERT_TRUE(QTest::qWaitFor([&] { return out->hasFocus(); }));
    EXPECT_DOUBLE_EQ(clipIn.value, 2.5);
    EXPECT_EQ(clipIn.commits, 1);
    // A field that loses focus must not clear the variable when it already points elsewhere, or
    // the sibling would lose the focus it was just given.
    EXPECT_EQ(ownerFocus, 1);
    // Receiving focus without typing is not an edit, so the second field commits nothing.
    EXPECT_EQ(clipOut.commits, 0);
}

// The rows stand 16 apart from the top, 10 in from every edge and as wide as the column; a column
// taller than the pane scrolls vertically, never sideways.
TEST(InspectorContainerTest, RowsStandSixteenApartInsideTenPointsAndTheColumnScrolls)
{
    InspectorContainer container;
    container.resize(300, 200);
    QList<QLabel *> rows;
    for (int i = 0; i < 3; ++i) {
        auto *row = new QLabel(QStringLiteral("Row %1").arg(i));
        row->setFixedHeight(30);
        container.addRow(row);
        rows.append(row);
    }
    container.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&container));
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        // The width is 300 less 10 on either side. The tops are 10, 56 and 102, so the last row
        // ends at 132 and the column, with its lower margin, needs 142 of the 200 available.
        EXPECT_EQ(rows[i]->geometry(), QRect(10, 10 + i * (30 + 16), 280, 30));
    }
    EXPECT_FALSE(container.verticalScrollBar()->isVisible()) << "short content does not scroll";

    // Seven rows need 7 * 30 + 6 * 16 + 20 = 326, more than the 200 of the pane, so the column has
    // to start scrolling.
    for (int i = 0; i < 4; ++i) {
        auto *row = new QLabel(QStringLiteral("More %1").arg(i));
        row->setFixedHeight(30);
        container.addRow(row);
        rows.append(row);
    }
    // The rows are laid out again only once events have run, so the geometry checks below rely on
    // this wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return container.verticalScrollBar()->isVisible(); }));
    EXPECT_GT(container.verticalScrollBar()->maximum(), 0);
    EXPECT_FALSE(container.horizontalScrollBar()->isVisible());
    EXPECT_EQ(rows.last()->geometry().top(), 10 + 6 * (30 + 16));
    // Measured against the viewport and not the 300 of the container, because the vertical scroll
    // bar may now take part of that width.
    EXPECT_EQ(rows.last()->width(), container.viewport()->width() - 20) << "rows follow the column's width";
}

// The request names no field, so each one has to decide for itself whether it is meant. Two fields
// are used to show that the one without focus neither changes nor commits.
TEST(InspectorTextFieldTest, TheBlurRequestUnfocusesOnlyTheFocusedFieldAndItsDraftCommits)
{
    ControlsWindow window;
    Committed first{1, 0}, second{2, 0};
    NumericMiniField *a = fieldOver(window, first, 0, 10, 1, 0, 2);
    NumericMiniField *b = fieldOver(window, second, 0, 10, 1, 0, 2);
    window.show();
    postInspectorGlobalBlurRequest(); // nothing focused: nothing happens
    EXPECT_EQ(first.commits + second.commits, 0);

    a->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return a->hasFocus(); }));
    a->selectAll();
    QTest::keyClicks(a, QStringLiteral("7"));
    postInspectorGlobalBlurRequest();
    // Checked without waiting: the focus must be gone, and the draft committed, by the time the
    // request returns.
    EXPECT_FALSE(a->hasFocus());
    EXPECT_FALSE(b->hasFocus());
    EXPECT_DOUBLE_EQ(first.value, 7) << "the field's own focus loss commits the draft";
    EXPECT_EQ(second.commits, 0);
}

TEST(InspectorSliderRowTest, ValueColumnSliderStepsAndCommitsAsTheRowSays)
{
    double value = 1;
    int commits = 0;
    // Records the calls in order, so both a missing end of a drag and a repeated start would show.
    QList<bool> editing;
    // All rows made here share the same value, commit count and editing list. Only the first one
    // is shown and operated; the others are read for their layout and settings.
    auto row = [&](std::optional<double> step, std::optional<QString> suffix) {
        InspectorSliderRow::Config config;
        config.title = QStringLiteral("Speed");
        config.value = {[&] { return value; }, [&](double v) { value = v; }};
        config.lower = 0;
        config.upper = 2;
        config.step = step;
        config.suffix = suffix;
        config.fractionDigits = 2;
        config.onEditingChanged = [&](bool on) { editing.append(on); };
        config.onCommit = [&] { ++commits; };
        return std::make_unique<InspectorSliderRow>(std::move(config));
    };
    auto emptySuffix = row(0.05, QString());
    auto noSuffix = row(std::nullopt, std::nullopt);
    auto unit = row(std::nullopt, QStringLiteral("x"));
    // The 8 between 72 and 64 is what a suffix adds beside the number box. It depends on whether a
    // suffix is given at all.
    EXPECT_EQ(emptySuffix->valueGroup()->width(), 72) << "an empty suffix still reserves the suffix column";
    EXPECT_EQ(unit->valueGroup()->width(), 72);
    EXPECT_EQ(noSuffix->valueGroup()->width(), 64);
    // The step alone decides this: a row with a step moves in jumps, a row without one is
    // continuous.
    EXPECT_FALSE(emptySuffix->isContinuous());
    EXPECT_TRUE(noSuffix->isContinuous());
    EXPECT_EQ(unit->field()->text(), QStringLiteral("1.00")) << "two fraction digits, trailing zeros kept";

    // A drag from 1 to 1.5 on the stepped row: the value passes through, the drag reports once each way.
    emptySuffix->resize(360, 28);
    emptySuffix->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(emptySuffix.get()));
    QSlider *slider = emptySuffix->slider();
    // The value 1 is the middle of 0 to 2, so the handle stands at the slider's centre and the
    // press takes hold of it instead of jumping to another value.
    const QPoint from(slider->width() / 2, slider->height() / 2);
    QTest::mousePress(slider, Qt::LeftButton, {}, from);
    QTest::mouseMove(slider, from + QPoint(slider->width() / 8, 0));
    // A quarter of the width is about a quarter of the range, so 1 + 0.5 = 1.5. The handle's own
    // width shortens its travel, so the exact value depends on the style, and the check below asks
    // only for more than 1.3.
    QTest::mouseMove(slider, from + QPoint(slider->width() / 4, 0));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, from + QPoint(slider->width() / 4, 0));
    // One start and one end, although the mouse moved twice in between.
    EXPECT_EQ(editing, (QList<bool>{true, false}));
    EXPECT_GT(value, 1.3);
    // The small addition covers rounding: a value a hair below a multiple of 0.05 would leave a
    // remainder of almost 0.05 instead of almost 0.
    EXPECT_NEAR(std::fmod(value + 1e-9, 0.05), 0, 1e-6) << "a stepped slider lands on multiples of its step";
    EXPECT_EQ(emptySuffix->field()->text(), formatNumber(value, InspectorNumberFormatter::withFractionDigits(2), 1));
    EXPECT_EQ(commits, 0) << "the slider writes the value, the row's callbacks commit";

    // A click in the gap between label and slider lands on the row.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(89, 5), QPointF(89, 5), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(emptySuffix.get(), &press);
    EXPECT_TRUE(press.isAccepted());

    // A number above the range typed into the box stores the upper bound, commits once and moves
    // the slider to its end.
    QApplication::setActiveWindow(emptySuffix.get());
    NumericMiniField *box = emptySuffix->field();
    box->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->hasFocus(); }));
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("7.5"));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(value, 2);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(box->text(), QStringLiteral("2.00"));
    // Compared with the slider's own maximum and not with 2, because a QSlider counts in whole
    // numbers and the row maps its range onto them.
    EXPECT_EQ(slider->value(), slider->maximum());
}

// The box's white plate covers its 56-wide text area and the 4 of padding on either side, so it is
// 64 wide wherever the box stands; a slider row's value column without a unit is just the plate.
TEST(NumericMiniFieldTest, ThePlateIsTheTextAreaWithItsPaddingOnEitherSide)
{
    double value = 0.5;
    auto fieldConfig = [&] {
        NumericMiniField::Config config;
        config.value = {[&] { return value; }, [&](double v) { value = v; }};
        config.formatter = InspectorNumberFormatter::withFractionDigits(2);
        return config;
    };
    auto sliderRow = [&](std::optional<QString> suffix) {
        InspectorSliderRow::Config config;
        config.title = QStringLiteral("Opacity");
        config.value = {[&] { return value; }, [&](double v) { value = v; }};
        config.suffix = std::move(suffix);
        config.fractionDigits = 2;
        return new InspectorSliderRow(std::move(config));
    };
    struct Case {
        const char *name;
        // A function and not a finished widget, so each control is made only when its own page
        // exists. The layout then makes the page its owner.
        std::function<QWidget *()> make;
        bool fillsItsColumn;
    };
    const QList<Case> cases{
        {"a box alone", [&] { return new NumericMiniField(fieldConfig()); }, false},
        {"a field row with a unit", [&] { return InspectorRows::numericFieldRow(fieldConfig(), QStringLiteral("%")); }, false},
        {"a slider row without a unit", [&] { return sliderRow(std::nullopt); }, true},
        {"a slider row with a unit", [&] { return sliderRow(QStringLiteral("x")); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget page;
        // Gives a ground the white plate stands out from, so its extent can be measured in pixels
        // rather than taken from the widget's geometry, which the layout may stretch.
        fillWith(page, Qt::black);
        auto *layout = new QHBoxLayout(&page);
        layout->setContentsMargins(10, 10, 10, 10);
        QWidget *shown = c.make();
        layout->addWidget(shown);
        page.resize(360, 60);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        auto *field = page.findChild<NumericMiniField *>();
        ASSERT_NE(field, nullptr);
        // The field's geometry is relative to its parent, so the image is cropped to that parent
        // and the field's top and bottom can be used in it directly. For a box alone the parent is
        // the page with its margins, which is why the left edge is checked only for a plate that
        // fills its column.
        const QWidget *column = field->parentWidget();
        const QImage image = regionOf(page.grab().toImage(), page, *column);
        const auto [left, width] = runOffGround(image, field->geometry().top(), field->geometry().bottom(), Qt::black);
        EXPECT_EQ(width, 64);
        if (c.fillsItsColumn) {
            EXPECT_EQ(left, 0) << "the column is the plate";
        }
        EXPECT_EQ(field->text(), QStringLiteral("0.50"));
    }
}

// Key presses count steps from the lower bound, and a last step that would pass the upper bound is
// shortened to reach it.
TEST(InspectorSliderRowTest, ArrowKeysWalkAStepFromTheLowerBoundUpToTheUpperOne)
{
    struct Case {
        const char *name;
        double lower, upper, step;
        int presses;
        double expected;
    };
    // With step 0.3 on 0 to 1 the presses give 0.3, 0.6 and 0.9. The fourth would be 1.2 and stops
    // at 1, where further presses leave it. From 0.5, three steps of 0.25 give 1.25.
    const Case cases[] = {
        {"one step", 0, 1, 0.3, 1, 0.3},
        {"steps from the lower bound", 0.5, 2, 0.25, 3, 1.25},
        {"the last step stops at the upper bound", 0, 1, 0.3, 4, 1},
        {"more presses stay at the upper bound", 0, 1, 0.3, 9, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        double value = c.lower;
        InspectorSliderRow::Config config;
        config.title = QStringLiteral("Duration");
        config.value = {[&] { return value; }, [&](double v) { value = v; }};
        config.lower = c.lower;
        config.upper = c.upper;
        config.step = c.step;
        InspectorSliderRow row(std::move(config));
        row.resize(360, 28);
        row.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
        for (int i = 0; i < c.presses; ++i)
            QTest::keyClick(row.slider(), Qt::Key_Right);
        // A tolerance is needed because 0.3 has no exact binary form and the sums of steps may
        // differ in the last digits.
        EXPECT_NEAR(value, c.expected, 1e-12);
        // No digit count is set in this config, so this also fixes the row's default of two
        // fraction digits.
        EXPECT_EQ(row.field()->text(), formatNumber(c.expected, InspectorNumberFormatter::withFractionDigits(2), 1));
    }
}

TEST(InspectorRowsTest, ANumericFieldRowShowsItsUnitAndCommitsWithoutOutsideFocus)
{
    ControlsWindow window;
    Committed state{0.5, 0};
    NumericMiniField::Config config;
    config.value = {[&] { return state.value; }, [&](double value) { state.value = value; }};
    config.formatter = InspectorNumberFormatter::withFractionDigits(2);
    config.lower = 0;
    config.upper = 10;
    config.onCommit = [&] { ++state.commits; };
    // Starts without a value and has to remain so. The config offers this variable to the field,
    // but a box made by the row must not write its number 0 here when it gains focus.
    std::optional<int> ownerFocus;
    config.externalFocus = NumericMiniField::ExternalFocus{{[&] { return ownerFocus; }, [&](std::optional<int> v) { ownerFocus = v; }}, 0};
    QWidget *row = InspectorRows::numericFieldRow(std::move(config), QStringLiteral("s"), &window.window);
    window.layout->addWidget(row);
    window.show();
    auto *field = row->findChild<NumericMiniField *>();
    ASSERT_NE(field, nullptr);
    QStringList labels;
    for (QLabel *label : row->findChildren<QLabel *>())
        labels.append(label->text());
    // Comparing the whole list shows that the unit is the only label in the row, with no title
    // beside it.
    EXPECT_EQ(labels, QStringList{QStringLiteral("s")});
    EXPECT_EQ(field->text(), QStringLiteral("0.50"));
    typeAndCommit(field, window.elsewhere, QStringLiteral("2.25"), true);
    EXPECT_DOUBLE_EQ(state.value, 2.25);
    EXPECT_EQ(state.commits, 1);
    EXPECT_FALSE(ownerFocus) << "the row's box keeps its own focus";
}

TEST(InspectorToggleRowTest, SwitchingWritesTheFlagBeforeTheHandlerAndADisabledHeaderStays)
{
    bool flag = false;
    // Keeping both halves reveals the order of the calls. If the handler ran before the binding
    // was written, the first click would give (true, false) instead of (true, true).
    QList<std::pair<bool, bool>> seen; // (argument, flag when the handler ran)
    Binding<bool> binding{[&] { return flag; }, [&](bool value) { flag = value; }};
    InspectorToggleRow *header = InspectorToggleRow::sectionToggleHeader(
        QStringLiteral("Crop"), binding, true, [&](bool on) { seen.append({on, flag}); });
    // The header is made without a parent, so the test has to delete it. The flag is declared
    // earlier and therefore outlives it.
    std::unique_ptr<InspectorToggleRow> owner(header);
    header->resize(300, 24);
    header->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(header));
    EXPECT_EQ(header->toggle()->text(), QStringLiteral("Off"));
    QTest::mouseClick(header->toggle(), Qt::LeftButton);
    QTest::mouseClick(header->toggle(), Qt::LeftButton);
    EXPECT_EQ(seen, (QList<std::pair<bool, bool>>{{true, true}, {false, false}}));

    bool locked = false;
    int calls = 0;
    std::unique_ptr<InspectorToggleRow> disabled(InspectorToggleRow::sectionToggleHeader(
        QStringLiteral("Chroma"), {[&] { return locked; }, [&](bool v) { locked = v; }}, false, [&](bool) { ++calls; }));
    disabled->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(disabled.get()));
    // The header was made disabled, so the click must reach neither the binding nor the handler.
    QTest::mouseClick(disabled->toggle(), Qt::LeftButton);
    EXPECT_FALSE(locked);
    EXPECT_EQ(calls, 0);
}

// The header's switch as drawn: "Off" and a dim track with the knob at the left; a click turns it
// to "On", the accent track with the knob at the right; its text stands before the track.
TEST(InspectorToggleRowTest, TheHeadersSwitchIsACapsuleWithItsKnobOnTheSideOfItsValue)
{
    bool flag = false;
    QWidget page; // the inspector's dark ground
    fillWith(page, QColor(30, 30, 34));
    InspectorToggleRow *header = InspectorToggleRow::sectionToggleHeader(
        QStringLiteral("Chroma"), {[&] { return flag; }, [&](bool v) { flag = v; }}, true, [](bool) {}, &page);
    header->resize(300, 24);
    page.resize(300, 24);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    auto *toggle = qobject_cast<InspectorSwitch *>(header->toggle());
    ASSERT_NE(toggle, nullptr);
    // Grabs the page over the switch's area, so the image has the page's ground behind the switch
    // and uses the switch's own coordinates, which lets the track rectangle index it directly.
    const auto look = [&] {
        const QImage image = page.grab(QRect(toggle->mapTo(&page, QPoint(0, 0)), toggle->size())).toImage();
        const QRect track = toggle->trackRect();
        const int y = track.center().y();
        // Wide colour limits, so the check tells accent, dim track and knob apart without fixing
        // an exact shade.
        const auto isAccent = [](const QColor &c) { return c.blue() > 200 && c.red() < 80; };
        const auto isKnob = [](const QColor &c) { return c.red() > 230 && c.green() > 230 && c.blue() > 230; };
        struct Look {
            bool accentTrack, knobLeft, knobRight;
        };
        // The knob covers one end of the track, so the accent colour is looked for at both ends
        // and one hit is enough. At 7 in from an end, about half of the track's height of 15, the
        // sample falls near the middle of a knob standing there.
        return Look{isAccent(image.pixelColor(track.left() + 4, y)) || isAccent(image.pixelColor(track.right() - 4, y)),
                    isKnob(image.pixelColor(track.left() + 7, y)), isKnob(image.pixelColor(track.right() - 7, y))};
    };
    EXPECT_EQ(toggle->trackRect().size(), QSize(26, 15));
    // QRect's right edge is the last column inside the rectangle, hence the width less 1.
    EXPECT_EQ(toggle->trackRect().right(), toggle->width() - 1) << "the track ends the switch; the text stands before it";
    auto off = look();
    EXPECT_EQ(toggle->text(), QStringLiteral("Off"));
    EXPECT_FALSE(off.accentTrack);
    EXPECT_TRUE(off.knobLeft);
    EXPECT_FALSE(off.knobRight);

    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(2, toggle->height() / 2)); // on the text
    EXPECT_TRUE(flag) << "the text takes the click too";
    // Taken directly after the click, so the knob must already be on its new side with no time
    // allowed for a slide.
    auto on = look();
    EXPECT_EQ(toggle->text(), QStringLiteral("On"));
    EXPECT_TRUE(on.accentTrack);
    EXPECT_TRUE(on.knobRight);
    EXPECT_FALSE(on.knobLeft);
}

TEST(InspectorFieldHelpersTest, FormattingMappingsColoursAndNames)
{
    struct FormatCase {
        const char *name;
        double value, multiplier;
        InspectorNumberFormatter formatter;
        QString expected;
    };
    // The value is multiplied first and rounded afterwards: 0.25 * 100 gives "25" with no needless
    // digit, and 2.6 with no digits gives "3". A value that rounds to zero loses its minus sign,
    // so -0.0001 is "0".
    const FormatCase formats[] = {
        {"0.25 at 100 with 0 to 1 digits", 0.25, 100, {0, 1}, "25"},
        {"whole numbers with 0 digits", 2.6, 1, {0, 0}, "3"},
        {"two digits keep trailing zeros", 3, 1, {2, 2}, "3.00"},
        {"no string for nan falls back to %0.*f", std::nan(""), 1, {0, 2}, "nan"},
        {"a tiny negative is not -0", -0.0001, 1, {0, 2}, "0"},
    };
    for (const FormatCase &c : formats) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatNumber(c.value, c.formatter, c.multiplier), c.expected);
    }

    struct MappingCase {
        double slider, transformX, transformY;
    };
    // The points fit x = 2s - 1 and y = 1 - 2s for a slider position s, so the vertical axis runs
    // the other way round. The reverse functions must lead back to the same s.
    for (const MappingCase &c : {MappingCase{0, -1, 1}, MappingCase{1, 1, -1}, MappingCase{0.5, 0, 0}}) {
        SCOPED_TRACE(c.slider);
        EXPECT_DOUBLE_EQ(InspectorFields::transformXFromSlider(c.slider), c.transformX);
        EXPECT_DOUBLE_EQ(InspectorFields::transformYFromSlider(c.slider), c.transformY);
        EXPECT_DOUBLE_EQ(InspectorFields::xSliderValue(c.transformX), c.slider);
        EXPECT_DOUBLE_EQ(InspectorFields::ySliderValue(c.transformY), c.slider);
    }

    struct HexCase {
        QString typed;
        std::optional<QString> expected;
    };
    // Blanks around the text are cut off, a "#" is added only where none stands, and upper case is
    // kept. Text that is blank throughout gives no value. The characters are not checked to be hex
    // digits, so "red" becomes "#red".
    for (const HexCase &c : {HexCase{"  ff8800\n", "#ff8800"}, HexCase{"#ABC", "#ABC"}, HexCase{"", std::nullopt},
                             HexCase{"   ", std::nullopt}, HexCase{"red", "#red"}}) {
        SCOPED_TRACE(c.typed.toStdString());
        EXPECT_EQ(InspectorFields::normalizedHexColor(c.typed), c.expected);
    }

    // Each id has to survive the trip to its raw name and back, so two ids sharing a name would
    // fail here. The lookup is case-sensitive, and an unknown name gives no value.
    for (InspectorCanaryTargetID id : allInspectorCanaryTargetIDs())
        EXPECT_EQ(inspectorCanaryTargetID(rawValue(id)), id);
    EXPECT_EQ(inspectorCanaryTargetID(QStringLiteral("clipInField")), InspectorCanaryTargetID::clipInField);
    EXPECT_EQ(inspectorCanaryTargetID(QStringLiteral("ClipInField")), std::nullopt);
    EXPECT_EQ(inspectorCanaryTargetID(QStringLiteral("other")), std::nullopt);

    EXPECT_EQ(InspectorOptions::transitionPickerOptions(QStringLiteral("Spin")).size(), 29);
    // A current transition that is not among the 29 standard ones is appended at the end, so the
    // picker can still show it. A standard one such as "Spin" adds nothing.
    const auto withFurther = InspectorOptions::transitionPickerOptions(QStringLiteral("Disintegrate"));
    // Stops the test on a wrong size, before last() is called on the list.
    ASSERT_EQ(withFurther.size(), 30);
    EXPECT_EQ(withFurther.last().label, QStringLiteral("Disintegrate"));
    EXPECT_EQ(InspectorOptions::standardTransitionOptions()[1].label, QStringLiteral("Black Fade"));
    EXPECT_EQ(InspectorOptions::fontNames().size(), 57);
    EXPECT_EQ(InspectorOptions::fontNames().first(), QStringLiteral("Arial"));
}

TEST(InspectorFieldHelpersTest, LinkedAssetNameIsTheFirstMatchingAssetsFileName)
{
    EditorStore store;
    auto asset = [](const QUuid &key, const QString &path) {
        AssetModel fields;
        fields.assetKey = key;
        fields.type = AssetModelType::video;
        fields.fileURL = QUrl::fromLocalFile(path);
        return AssetModel::make(fields);
    };
    const QUuid key = QUuid::createUuid();
    // Two assets share the wanted key, so the list order has to decide between them. The unrelated
    // asset in front shows that the match goes by key and not by position.
    store.assetList().setFallbackAssets({asset(QUuid::createUuid(), "/m/other.mp4"), asset(key, "/m/first.mp4"), asset(key, "/m/second.mp4")});
    SegmentModel segment;
    EXPECT_EQ(InspectorFields::linkedAssetName(store, segment), QString()) << "no asset key";
    // A newly created id that no listed asset carries: the lookup fails and gives the same empty
    // name as a segment without a key.
    segment.assetKey = QUuid::createUuid();
    EXPECT_EQ(InspectorFields::linkedAssetName(store, segment), QString()) << "a key no asset has";
    segment.assetKey = key;
    EXPECT_EQ(InspectorFields::linkedAssetName(store, segment), QStringLiteral("first.mp4"));
}

} // namespace
} // namespace quorvel::testing
