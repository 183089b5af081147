// Every symbol a deliverable's screens name is one the kit draws: an unknown name is drawn as a
// plain dot, which tells the user nothing. The names sit in the sources as string literals of
// dotted lower-case words ("lock.shield.fill"); file names among them are left out, and so are the
// few dotted literals of those folders that are keys or types, not symbols.
#include "shared/ui-kit/SymbolGlyph.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

QSet<QString> namedSymbols(const QString &folder)
{
    static const QRegularExpression literal(QStringLiteral(R"re("([a-z][a-z0-9]*(?:\.[a-z0-9]+)+)")re"));
    static const QSet<QString> fileEndings{QStringLiteral("txt"), QStringLiteral("json"), QStringLiteral("yaml"),
                                           QStringLiteral("yml"), QStringLiteral("md"), QStringLiteral("plist"),
                                           QStringLiteral("png"), QStringLiteral("log"), QStringLiteral("db")};
    QSet<QString> names;
    QDirIterator files(folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (const auto &match : literal.globalMatch(text)) {
            const QString name = match.captured(1);
            if (!fileEndings.contains(name.section(QLatin1Char('.'), -1)))
                names.insert(name);
        }
    }
    return names;
}

TEST(SymbolNames, EveryNamedSymbolOfAScreenFolderHasAGlyph)
{
    struct Case {
        const char *folder;
        QSet<QString> notSymbols;
    };
    const Case cases[] = {
        {"/Quorvel/companion", {}},
        {"/Quorvel/editor/ui",
         {QStringLiteral("com.quorvel.asset"), QStringLiteral("position.x"), QStringLiteral("position.y")}},
        {"/QuorvelDazovUreZezazadi", {QStringLiteral("host.timeline.nil")}},
        // The screens' shared views.
        {"/shared/workspace-views", {}},
        {"/shared/chat-widgets", {}},
        {"/shared/ui-kit", {}},
    };
    const QStringList known = knownSymbolNames();
    const QSet<QString> drawn(known.begin(), known.end());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        const QSet<QString> names = namedSymbols(sourceDir() + QString::fromUtf8(c.folder));
        ASSERT_FALSE(names.isEmpty());
        for (const QString &name : names)
            EXPECT_TRUE(drawn.contains(name) || c.notSymbols.contains(name))
                << name.toStdString() << " is drawn as a dot";
    }
    // Names of one word escape the pattern above: the editor's transport, the feedback form's
    // categories and a local project card's badge name these.
    for (const char *name : {"gobackward", "ladybug", "lightbulb", "desktopcomputer"})
        EXPECT_TRUE(drawn.contains(QString::fromLatin1(name))) << name << " is drawn as a dot";
}

} // namespace
} // namespace quorvel::testing
