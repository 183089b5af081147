/*
 * Checks the plain values and stores behind the panel: the raw strings of its enums, the equality
 * of sensor readouts and the change signals of the stores.
 */
#include "QuorvelDazovUreZezazadi/host/FCPStore.h"
#include "QuorvelDazovUreZezazadi/model/PanelValueTypes.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Reads the enum's coding table from front to back, so comparing the result checks the order as
// well as the spelling.
template <class E>
QStringList allRawValues()
{
    QStringList raw;
    for (const auto &[value, text] : coding::StringEnum<E>::cases)
        raw.append(QString::fromLatin1(text));
    return raw;
}

TEST(FCPStoreTest, RawValuesAndTheirOrder)
{
    EXPECT_EQ(allRawValues<FCPRunWithMode>(), (QStringList{"quorvel", "claude", "chatgpt"}));
    EXPECT_EQ(allRawValues<FCPPaneTab>(), (QStringList{"chat", "assets", "files", "settings"}));
    EXPECT_EQ(coding::fromRaw<FCPRunWithMode>(u"claude"), FCPRunWithMode::claude);
    // Lookup is exact: a capital letter, an empty string and an unknown word all give no value
    // instead of a default.
    for (const QString &unknown : {QStringLiteral("Claude"), QStringLiteral(""), QStringLiteral("openai")}) {
        SCOPED_TRACE(unknown.toStdString());
        EXPECT_FALSE(coding::fromRaw<FCPRunWithMode>(unknown).has_value());
        EXPECT_FALSE(coding::fromRaw<FCPPaneTab>(unknown).has_value());
    }
}

TEST(FCPStoreTest, ReadoutsDifferingOnlyInStalenessDiffer)
{
    FCPSensorReadout fresh{"Final Cut Pro", "Cut", "Cut", "1.500s", false, "host: ...", "[playhead: 1.500s]"};
    FCPSensorReadout stale = fresh;
    stale.isFinalCutContextStale = true;
    EXPECT_NE(fresh, stale);
}

TEST(FCPStoreTest, EveryWriteNotifiesEvenWithTheSameValue)
{
    FCPStore store;
    int storeWrites = 0;
    int chatWrites = 0;
    QObject::connect(&store, &FCPStore::changed, [&] { ++storeWrites; });
    QObject::connect(&store.chat, &FCPChatStore::changed, [&] { ++chatWrites; });
    store.setTransientToastTick(store.transientToastTick() + 1);
    // Writing back the same value must still notify, which makes two. The chat store signals for
    // itself, so its write leaves the store's count at two.
    store.setTransientToastTick(store.transientToastTick());
    store.chat.setLiveStatusText(QStringLiteral("Thinking"));
    EXPECT_EQ(storeWrites, 2);
    EXPECT_EQ(chatWrites, 1);
    EXPECT_EQ(store.selectedPaneTab(), FCPPaneTab::chat);
}

} // namespace
} // namespace quorvel
