/*
 * Tests two helpers of the timeline's views: the payload an asset drag carries, and the gesture
 * that takes the keyboard focus from a field once a drag goes far enough. The payload tests decode
 * raw JSON first, then read whole QMimeData offers, where the choice of format and the size limit
 * come in. The gesture test builds a new window for each row, focuses one kind of widget, sends
 * mouse events to a separate area beside it and looks at whether the focus is still there
 * afterwards.
 */
#include "Quorvel/editor/ui/timeline/AssetDragPayload.h"
#include "Quorvel/editor/ui/timeline/ResignKeyboardOnDragGesture.h"
#include "tests/testkit/LoggedText.h"

#include <QApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

const QUuid keyA(QStringLiteral("{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}"));

TEST(AssetDragPayloadTest, DocumentsDecodeStrictly)
{
    // No items means decode must refuse the document; an empty list means it decodes to a payload
    // without items.
    struct Case {
        const char *name;
        QByteArray json;
        std::optional<QList<AssetDragPayload::Item>> items;
    };
    const QList<AssetDragPayload::Item> one{{keyA, AssetModelType::audio}};
    // The braced key is refused although QUuid itself parses that form, as keyA shows. Ten levels
    // of nesting in an unknown member pass, while the 200 brackets, balanced and so well-formed
    // JSON, do not.
    const Case cases[] = {
        {"canonical", R"({"items":[{"assetKey":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","assetType":"audio"}]})", one},
        {"lowercase key", R"({"items":[{"assetKey":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","assetType":"audio"}]})", one},
        {"another member", R"({"version":2,"items":[{"assetKey":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","assetType":"audio","x":1}]})", one},
        {"another member nested deep",
         R"({"items":[{"assetKey":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","assetType":"audio","x":{"a":[[[[[[1]]]]]]}}]})",
         one},
        {"empty items", R"({"items":[]})", QList<AssetDragPayload::Item>{}},
        {"capitalised type", R"({"items":[{"assetKey":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","assetType":"Audio"}]})", std::nullopt},
        {"missing type", R"({"items":[{"assetKey":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}]})", std::nullopt},
        {"braced key", R"({"items":[{"assetKey":"{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}","assetType":"audio"}]})", std::nullopt},
        {"items not a list", R"({"items":{}})", std::nullopt},
        {"no items", R"({})", std::nullopt},
        {"not JSON", "items", std::nullopt},
        {"nested too deep", QByteArray(200, '[') + QByteArray(200, ']'), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<AssetDragPayload> payload = AssetDragPayload::decode(c.json);
        // A mismatch ends the test here, which keeps the dereference of c.items below from running
        // on a row that expects refusal.
        ASSERT_EQ(payload.has_value(), c.items.has_value());
        if (payload) {
            EXPECT_EQ(payload->items, *c.items);
        }
    }
}

TEST(AssetDragPayloadTest, TheReaderTriesTheThreeTypesInOrderAndRefusesOversizedData)
{
    const AssetDragPayload payload{{{keyA, AssetModelType::video}, {QUuid::createUuid(), AssetModelType::sticker}}};
    QMimeData offered;
    payload.writeTo(offered);
    EXPECT_EQ(AssetDragPayload::read(offered), payload.items) << "what the asset panel offers reads back";

    QMimeData dataOnly;
    dataOnly.setData(QStringLiteral("application/octet-stream"), payload.encoded());
    EXPECT_EQ(AssetDragPayload::read(dataOnly), payload.items);

    // The application's own type is there but cut off, so the reader has to move on to
    // application/json instead of giving up.
    QMimeData brokenOwnType;
    brokenOwnType.setData(QStringLiteral("com.quorvel.asset"), "{\"items\": [");
    brokenOwnType.setData(QStringLiteral("application/json"), payload.encoded());
    EXPECT_EQ(AssetDragPayload::read(brokenOwnType), payload.items);

    QMimeData oversized;
    QByteArray huge = payload.encoded();
    // Spaces after the opening brace are legal JSON, so the document still parses and its size
    // alone, the limit plus the original length, is the reason for refusal.
    huge.insert(1, QByteArray(AssetDragPayload::maximumBytes, ' '));
    oversized.setData(QStringLiteral("com.quorvel.asset"), huge);
    EXPECT_FALSE(AssetDragPayload::read(oversized));
    EXPECT_TRUE(quorvel::testing::loggedText().contains(QStringLiteral("A dragged com.quorvel.asset payload of %1 bytes is larger than 4 MiB and is not read.").arg(huge.size())));

    QMimeData text;
    text.setText(QStringLiteral("hello"));
    EXPECT_FALSE(AssetDragPayload::read(text)) << "not an asset drag";
}

TEST(ResignKeyboardOnDragGestureTest, ADragBeyondTenPointsTakesTheFocusFromAField)
{
    enum class Focused { lineEdit, spinBox, button, multiLineEditor };
    struct Case {
        const char *name;
        int distance;
        bool fromDoubleClick; // the drag starts at the second press of a double click
        // A spin box holds the focus itself rather than through its inner line edit, so the
        // gesture has to know it as a field.
        Focused focused;
        bool keepsFocus;
    } cases[] = {
        {"a press moved 9", 9, false, Focused::lineEdit, true},
        {"a press moved 11", 11, false, Focused::lineEdit, false},
        {"a double click's second press moved 9", 9, true, Focused::lineEdit, true},
        {"a double click's second press moved 11", 11, true, Focused::lineEdit, false},
        {"a spin box's field loses it too", 11, false, Focused::spinBox, false},
        {"a focused button keeps it", 11, false, Focused::button, true},
        {"a multi-line editor keeps it", 11, false, Focused::multiLineEditor, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The layout hands field and content to the window, so each row's widgets go with it at
        // the end of the pass.
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        QWidget *field = nullptr;
        switch (c.focused) {
        case Focused::lineEdit: field = new QLineEdit; break;
        case Focused::spinBox: field = new QSpinBox; break;
        case Focused::button: field = new QPushButton(QStringLiteral("OK")); break;
        case Focused::multiLineEditor: field = new QPlainTextEdit; break;
        }
        field->setFocusPolicy(Qt::StrongFocus);
        auto *content = new QWidget;
        content->setMinimumSize(200, 120);
        layout->addWidget(field);
        layout->addWidget(content);
        ResignKeyboardOnDragGesture::install(&window);
        auto *inner = new QWidget(content); // added after the install, watched all the same
        inner->setGeometry(0, 0, 200, 120);
        window.show();
        QApplication::setActiveWindow(&window);
        field->setFocus();
        // Without this check a field that had not received the focus would satisfy the rows
        // expecting it to be lost.
        ASSERT_TRUE(field->hasFocus());
        const QPoint at(20, 20);
        const auto send = [&](QEvent::Type type, QPoint point, Qt::MouseButtons buttons) {
            QMouseEvent event(type, QPointF(point), inner->mapToGlobal(QPointF(point)), Qt::LeftButton, buttons, {});
            QApplication::sendEvent(inner, &event);
        };
        send(QEvent::MouseButtonPress, at, Qt::LeftButton);
        if (c.fromDoubleClick) {
            // As a window delivers a double click: press, release, then the double click.
            send(QEvent::MouseButtonRelease, at, Qt::NoButton);
            // Qt sends this event in place of the second press, so the distance must be counted
            // from here too; the release before it has ended the first press.
            send(QEvent::MouseButtonDblClick, at, Qt::LeftButton);
        }
        // Built by hand because send names the left button as the changed one, while a move
        // changes none and only reports it held.
        QMouseEvent move(QEvent::MouseMove, QPointF(20 + c.distance, 20), inner->mapToGlobal(QPointF(20 + c.distance, 20)),
                         Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(inner, &move);
        send(QEvent::MouseButtonRelease, at + QPoint(c.distance, 0), Qt::NoButton);
        EXPECT_EQ(field->hasFocus(), c.keepsFocus);
    }
}

} // namespace
