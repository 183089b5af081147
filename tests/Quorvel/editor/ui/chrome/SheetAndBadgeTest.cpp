/*
 * Checks the TikTok sheet's closing and text styles, then how the account view shows a signed-in
 * user and loads the avatar. The sheet is tested alone, with a local bool as its presented state.
 * For the account view a session is placed in a fake auth client, the manager picks it up, and the
 * view follows the manager. Avatar requests pass through a network manager that sends them to a
 * local HTTP server, whose log of paths shows which addresses were really fetched.
 */
#include "Quorvel/editor/ui/chrome/TikTokLinkSheet.h"
#include "Quorvel/editor/ui/chrome/UserAuthView.h"
#include "Quorvel/editor/ui/chrome/UserAvatarLoader.h"
#include "shared/config/AuthManager.h"
#include "shared/config/HostedAuthClient.h"
#include "shared/ui-kit/SystemColors.h"
#include "tests/fakes/LoopbackHttpServing.h"
#include "tests/testkit/OneSessionAuthClient.h"
#include "tests/testkit/TestEnvironment.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

TEST(TikTokLinkSheetTest, CloseAndEscapeBothEndTheSheet)
{
    // Each pass builds a new sheet, so the second way of closing does not start from an already
    // dismissed one.
    for (const bool byEscape : {false, true}) {
        SCOPED_TRACE(byEscape ? "Escape" : "Close");
        bool presented = true;
        TikTokLinkSheet sheet({[&] { return presented; }, [&](bool value) { presented = value; }});
        sheet.show();
        QStringList texts;
        for (const QLabel *label : sheet.findChildren<QLabel *>())
            texts.append(label->text());
        // The whole list is compared, so an additional label or another order fails too.
        EXPECT_EQ(texts, (QStringList{"TikTok Account", "Export draft to TikTok coming soon!"}));
        EXPECT_EQ(sheet.width(), 420);
        // The key goes to the close button, so Escape has to work while that button has the focus.
        if (byEscape)
            QTest::keyClick(sheet.closeButton(), Qt::Key_Escape);
        else
            QTest::mouseClick(sheet.closeButton(), Qt::LeftButton);
        EXPECT_FALSE(presented);
    }
}

// A shown text's size, weight and ink, as a reader meets them.
struct TextLook {
    // QFont::pixelSize() is -1 for a font sized in points, so these comparisons also require the
    // labels to set their size in pixels.
    int pixelSize;
    QFont::Weight weight;
    QColor ink;
};

// Takes the first label whose text matches exactly. A missing text is recorded as a failure but
// does not stop the test: the caller goes on with an empty look.
TextLook lookOf(const QWidget &root, const QString &text)
{
    for (const QLabel *label : root.findChildren<QLabel *>())
        if (label->text() == text)
            return {label->font().pixelSize(), QFont::Weight(label->font().weight()),
                    label->palette().color(QPalette::WindowText)};
    ADD_FAILURE() << "no text " << qPrintable(text);
    return {};
}

void expectLook(const TextLook &shown, const TextLook &wanted)
{
    EXPECT_EQ(shown.pixelSize, wanted.pixelSize);
    EXPECT_EQ(shown.weight, wanted.weight);
    // HexArgb keeps the alpha. The default name() drops it, and two inks that differ in opacity
    // alone would then count as equal.
    EXPECT_EQ(shown.ink.name(QColor::HexArgb), wanted.ink.name(QColor::HexArgb));
}

TEST(TikTokLinkSheetTest, TheTitleIsTitle2SemiboldAndTheNoticeASecondaryHeadline)
{
    bool presented = true;
    TikTokLinkSheet sheet({[&] { return presented; }, [&](bool value) { presented = value; }});
    sheet.show();
    const TextLook title = lookOf(sheet, QStringLiteral("TikTok Account"));
    EXPECT_EQ(title.pixelSize, 17);
    EXPECT_EQ(title.weight, QFont::DemiBold);
    expectLook(lookOf(sheet, QStringLiteral("Export draft to TikTok coming soon!")),
               {13, QFont::DemiBold, SystemColors::secondaryText()});
}

using OneSessionClient = quorvel::testing::OneSessionAuthClient;

// Avatars served from a loopback port: requests for "https://avatars.test/..." go there over plain
// http, as a stand-in for the avatar host's TLS.
class AvatarServer {
public:
    AvatarServer()
    {
        const auto png = [](QSize size, QImage::Format format) {
            QImage image(size, format);
            image.fill(Qt::darkCyan);
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            return bytes.toStdString();
        };
        // Width and height differ, so a picture with its sides swapped would be noticed by the
        // size checks.
        const std::string small = png({48, 32}, QImage::Format_RGB32);
        // 20 MB once decoded, over the 16 MB allowed, though the file is small.
        const std::string vast = png({4500, 4500}, QImage::Format_Grayscale8);
        // One byte past the cap, the smallest body that has to be refused.
        const std::string oversized(std::size_t(UserAvatarLoader::maxBytes) + 1, 'x');
        // The handler runs on the server's threads after this constructor has returned, so it
        // captures copies of the pictures. Only the members are reached through this.
        server.Get("/.*", [=, this](const httplib::Request &request, httplib::Response &response) {
            {
                // The path is noted before the answer is chosen, so a 404 is listed as well. The
                // lock ends with this block; held through the slow answer below, it would block
                // requested() for 16 s.
                std::lock_guard lock(mutex);
                paths.append(QString::fromStdString(request.path));
            }
            if (request.path == "/ada.png")
                response.set_content(small, "image/png");
            else if (request.path == "/late.png") {
                // A host that sends nothing for 16 s before the picture.
                std::this_thread::sleep_for(std::chrono::seconds(16));
                response.set_content(small, "image/png");
            }
            else if (request.path == "/vast.png")
                response.set_content(vast, "image/png");
            else if (request.path == "/oversized.png")
                response.set_content(oversized, "image/png");
            else
                response.status = 404;
        });
        // Serving starts once the handler is in place, and the port is known from here on.
        port = startLoopbackServing(server, thread);
    }
    // Serving must end in the destructor's body: the mutex and the paths are destroyed before the
    // server and the thread, and a handler still running would use them.
    ~AvatarServer() { stopLoopbackServing(server, thread); }

    QStringList requested()
    {
        std::lock_guard lock(mutex);
        return paths;
    }

    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::mutex mutex;
    QStringList paths;
};

class AvatarNetwork : public QNetworkAccessManager {
public:
    explicit AvatarNetwork(int port) : m_port(port) {}

protected:
    // Requests made through this manager pass here, so the loader itself sees and judges the
    // original address.
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &original, QIODevice *data) override
    {
        QNetworkRequest request = original;
        QUrl url = request.url();
        if (url.host() == QLatin1String("avatars.test")) {
            url.setScheme(QStringLiteral("http"));
            url.setHost(QStringLiteral("127.0.0.1"));
            url.setPort(m_port);
            request.setUrl(url);
        }
        return QNetworkAccessManager::createRequest(op, request, data);
    }

private:
    int m_port;
};

class UserAuthViewTest : public ::testing::Test {
protected:
    UserAuthViewTest()
    {
        AuthManager::Settings settings;
        settings.authClient = client;
        settings.backendBaseURL = QUrl(QStringLiteral("http://127.0.0.1:9"));
        manager = std::make_unique<AuthManager>(settings);
        auto *row = new QHBoxLayout(&window);
        // Without margins and spacing the layout's width comes from the view alone, which lets a
        // test expect exactly 0 when signed out.
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        view = new UserAuthView(*manager, &loader);
        row->addWidget(view);
        window.show();
    }

    void signIn(const QString &email, std::optional<QString> name, std::optional<QString> avatar)
    {
        HostedSession session = OneSessionClient::sessionOf(email);
        // No value leaves the key out of the metadata, while an empty string is stored as an empty
        // name. The view treats the two differently.
        if (name)
            session.user.userMetadata.insert(QStringLiteral("full_name"), *name);
        if (avatar)
            session.user.userMetadata.insert(QStringLiteral("avatar_url"), *avatar);
        // The session has to be in the client before the manager is asked to look for an existing
        // one.
        client->session = session;
        runTask(manager->checkExistingSession(false));
    }

    // Signs in with an avatar address and waits for its load to end.
    std::optional<QImage> avatarFrom(const QString &address, std::chrono::milliseconds bound = std::chrono::seconds(10))
    {
        bool finished = false;
        // Connected before signing in, so that a load which ends at once is not missed.
        const auto connection = QObject::connect(view, &UserAuthView::avatarLoadFinished, [&] { finished = true; });
        signIn(QStringLiteral("ada@example.com"), QStringLiteral("Ada"), address);
        // The avatar's place is shown as soon as there is an address, whether or not the load
        // succeeds later.
        EXPECT_TRUE(view->showsAvatar());
        EXPECT_TRUE(processEventsUntil([&] { return finished; }, bound));
        // The lambda refers to a local variable, so a later load must not call it after this
        // function returns.
        QObject::disconnect(connection);
        return view->avatarImage();
    }

    QString avatarAt(const QString &path) const
    {
        return QStringLiteral("https://avatars.test") + path;
    }

    // The order matters: the network needs the server's port and the loader needs the network. On
    // destruction the window goes before the manager and the loader, so the view never outlives
    // what it uses.
    AvatarServer server;
    AvatarNetwork network{server.port};
    UserAvatarLoader loader{&network};
    std::shared_ptr<OneSessionClient> client = std::make_shared<OneSessionClient>();
    std::unique_ptr<AuthManager> manager;
    QWidget window;
    UserAuthView *view;
};

TEST_F(UserAuthViewTest, ShowsTheSignedInUserAndNothingOtherwise)
{
    EXPECT_FALSE(view->isVisible());
    EXPECT_EQ(window.layout()->sizeHint().width(), 0) << "signed out, it takes no space";

    signIn(QStringLiteral("ada@example.com"), QStringLiteral("Ada Lovelace"), std::nullopt);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->nameText(), QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(view->emailText(), QStringLiteral("ada@example.com"));
    EXPECT_FALSE(view->showsAvatar()) << "no avatar address: the two lines only";

    // Signing in again without signing out must replace the earlier user's texts, with no name
    // left over.
    signIn(QStringLiteral("grace@example.com"), std::nullopt, std::nullopt);
    EXPECT_EQ(view->nameText(), QStringLiteral("grace@example.com")) << "no name: the address on both lines";
    EXPECT_EQ(view->emailText(), QStringLiteral("grace@example.com"));

    // Markup characters in an address must come back unchanged.
    signIn(QStringLiteral("<b>x</b>@example.com"), QString(), std::nullopt);
    EXPECT_EQ(view->nameText(), QString()) << "an empty name stays empty";
    EXPECT_EQ(view->emailText(), QStringLiteral("<b>x</b>@example.com"));

    runTask(manager->signOut());
    EXPECT_FALSE(view->isVisible());
    EXPECT_FALSE(view->shownUser());
}

TEST_F(UserAuthViewTest, TheNameIsASecondaryCaptionAndTheAddressACaption2AtSevenTenths)
{
    signIn(QStringLiteral("ada@example.com"), QStringLiteral("Ada Lovelace"), std::nullopt);
    // Both lines have the same size and weight; only the opacity of the ink tells them apart.
    expectLook(lookOf(*view, QStringLiteral("Ada Lovelace")), {10, QFont::Normal, SystemColors::secondaryText()});
    expectLook(lookOf(*view, QStringLiteral("ada@example.com")),
               {10, QFont::Normal, SystemColors::withOpacity(SystemColors::secondaryText(), 0.7)});
}

TEST_F(UserAuthViewTest, TheAvatarLoadsOnlyWithinItsLimits)
{
    const std::optional<QImage> loaded = avatarFrom(avatarAt(QStringLiteral("/ada.png")));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->size(), QSize(48, 32));

    struct Case {
        const char *name;
        QString address;
    };
    const Case failures[] = {
        {"missing", avatarAt(QStringLiteral("/missing.png"))},
        {"over the byte cap", avatarAt(QStringLiteral("/oversized.png"))},
        {"over the decoding limit", avatarAt(QStringLiteral("/vast.png"))},
        {"unreachable", QStringLiteral("https://127.0.0.1:9/ada.png")},
        {"plain http", QStringLiteral("http://avatars.test/ada.png")},
        {"no host", QStringLiteral("https:///ada.png")},
    };
    // Each case signs in on the same view, which showed a picture at first. An empty result
    // therefore also proves that the old picture was dropped.
    for (const Case &c : failures) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(avatarFrom(c.address)) << "the placeholder stays";
    }
    // The oversized and vast files are in the list because they were requested and then refused
    // for their content. The unreachable address goes to another port, so it cannot appear here.
    EXPECT_EQ(server.requested(), (QStringList{"/ada.png", "/missing.png", "/oversized.png", "/vast.png"}))
        << "plain http and host-less addresses are never fetched";
}

// A host that answers slowly still gives the avatar: the placeholder shows until the picture comes.
TEST_F(UserAuthViewTest, AnAvatarThatComesLateIsShownWhenItComes)
{
    // The default wait of 10 s would end before the server's 16 s pause does, hence the longer
    // bound.
    const std::optional<QImage> loaded = avatarFrom(avatarAt(QStringLiteral("/late.png")), std::chrono::seconds(60));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->size(), QSize(48, 32));
}

} // namespace
