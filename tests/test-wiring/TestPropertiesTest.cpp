#include "tests/test-wiring/BuildCTest.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// What one program's tests are declared to carry: property name -> its values.
using DeclaredProperties = QMap<QString, QStringList>;

// The build's list of declared test properties, "<program> TAB <name> TAB <value;value...>" a line.
QMap<QString, DeclaredProperties> declaredProperties()
{
    QMap<QString, DeclaredProperties> declared;
    QFile file(quorvel::testing::binaryDir() + QStringLiteral("/tests/test-properties.tsv"));
    if (!file.open(QIODevice::ReadOnly))
        return declared;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() == 3)
            declared[fields[0]][fields[1]] = fields[2].split(QLatin1Char(';'));
    }
    return declared;
}

// CTest's own account of the build's tests.
QJsonArray ctestTests(const quorvel::testing::ScratchDir &scratch)
{
    const auto run = quorvel::testing::runBuildCTest(scratch, {QStringLiteral("--show-only=json-v1")},
                                                     QProcessEnvironment::systemEnvironment());
    if (!run)
        return {};
    return QJsonDocument::fromJson(run->standardOutput).object().value(QStringLiteral("tests")).toArray();
}

// A resource group as its declaration spells it: "<type>:<slots>", a requirement after another
// joined by ",".
QString groupText(const QJsonObject &group)
{
    QStringList requirements;
    for (const QJsonValue &requirement : group.value(QStringLiteral("requirements")).toArray())
        requirements.append(requirement[QStringLiteral(".type")].toString() + u':'
                            + QString::number(requirement[QStringLiteral("slots")].toInt()));
    return requirements.join(u',');
}

// A test's properties as CTest holds them, each as a list of texts (a number or a truth as one text).
QMap<QString, QStringList> propertiesOf(const QJsonObject &test)
{
    QMap<QString, QStringList> properties;
    for (const QJsonValue &property : test.value(QStringLiteral("properties")).toArray()) {
        const QJsonValue value = property[QStringLiteral("value")];
        QStringList texts;
        if (value.isArray()) {
            for (const QJsonValue &item : value.toArray())
                texts.append(item.isObject() ? groupText(item.toObject()) : item.toString());
        } else if (value.isDouble()) {
            texts.append(QString::number(value.toDouble()));
        } else if (value.isBool()) {
            texts.append(value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
        } else {
            texts.append(value.toString());
        }
        properties[property[QStringLiteral("name")].toString()] = texts;
    }
    return properties;
}

QString programOf(const QJsonObject &test)
{
    return QFileInfo(test.value(QStringLiteral("command")).toArray().first().toString()).fileName();
}

TEST(TestPropertiesTest, EveryDeclaredPropertyReachesEachTestOfItsProgram)
{
    const auto declared = declaredProperties();
    ASSERT_FALSE(declared.isEmpty()) << "no declared test properties in the build folder";
    ASSERT_TRUE(declared.contains(QStringLiteral("quorvel_real_tools_tests")));
    const quorvel::testing::ScratchDir scratch;
    const QJsonArray tests = ctestTests(scratch);
    ASSERT_FALSE(tests.isEmpty()) << "ctest --show-only=json-v1 listed no tests";

    QMap<QString, QList<QJsonObject>> testsOfProgram;
    QStringList names;
    for (const QJsonValue &test : tests) {
        testsOfProgram[programOf(test.toObject())].append(test.toObject());
        names.append(test[QStringLiteral("name")].toString());
    }
    for (auto program = declared.cbegin(); program != declared.cend(); ++program) {
        // A program not built yet is listed as such a test, which fails on its own.
        if (names.contains(program.key() + QStringLiteral("_NOT_BUILT")))
            continue;
        const auto &programTests = testsOfProgram.value(program.key());
        EXPECT_FALSE(programTests.isEmpty()) << program.key().toStdString() << " has no test in CTest's list";
        for (auto property = program->cbegin(); property != program->cend(); ++property) {
            for (const QString &value : property.value()) {
                QStringList lacking;
                for (const QJsonObject &test : programTests)
                    if (!propertiesOf(test).value(property.key()).contains(value))
                        lacking.append(test.value(QStringLiteral("name")).toString());
                EXPECT_TRUE(lacking.isEmpty()) << lacking.size() << " of the " << programTests.size() << " tests of "
                                               << program.key().toStdString() << " lack " << property.key().toStdString()
                                               << " " << value.toStdString() << ", the first "
                                               << lacking.value(0).toStdString();
            }
        }
    }
}

// A lock keeps its holders from running together, so a lock that one test alone holds (a name
// left behind when the others' share moved elsewhere) keeps that test from nothing.
TEST(TestPropertiesTest, EveryResourceLockIsHeldByMoreThanOneTest)
{
    const quorvel::testing::ScratchDir scratch;
    const QJsonArray tests = ctestTests(scratch);
    ASSERT_FALSE(tests.isEmpty()) << "ctest --show-only=json-v1 listed no tests";
    QMap<QString, QStringList> holders;
    for (const QJsonValue &test : tests)
        for (const QString &lock : propertiesOf(test.toObject()).value(QStringLiteral("RESOURCE_LOCK")))
            holders[lock].append(test[QStringLiteral("name")].toString());
    ASSERT_FALSE(holders.isEmpty()) << "no test holds a resource lock";
    for (auto lock = holders.cbegin(); lock != holders.cend(); ++lock)
        EXPECT_GT(lock->size(), 1) << "only " << lock->first().toStdString() << " holds " << lock.key().toStdString();
}

} // namespace
