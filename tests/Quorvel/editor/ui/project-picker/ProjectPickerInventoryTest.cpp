#include "Quorvel/editor/ui/project-picker/ProjectPickerInventory.h"

#include "tests/Quorvel/editor/project-view-model/ProjectViewModelTestKit.h"
#include "tests/testkit/LoggedText.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using namespace ProjectPicker;

Project inventoryProject(const QString &name, double duration = 0, int modifiedSecond = 0)
{
    Project project = Project::newEmpty(name);
    project.draft.duration = duration;
    project.modifiedAt = QDateTime(QDate(2025, 3, 1), QTime(12, 0, modifiedSecond), Qt::UTC);
    return project;
}

CloudProjectRecord record(std::optional<QString> id, std::optional<QString> name = std::nullopt,
                          std::optional<QString> updatedAt = std::nullopt)
{
    CloudProjectRecord record;
    record.projectID = std::move(id);
    record.name = std::move(name);
    record.updatedAt = std::move(updatedAt);
    return record;
}

QStringList entryNames(const QList<ProjectPickerEntry> &entries)
{
    QStringList names;
    for (const ProjectPickerEntry &entry : entries)
        names.append(entry.displayName());
    return names;
}

QStringList rowNames(const QList<CloudProjectRow> &rows)
{
    QStringList names;
    for (const CloudProjectRow &row : rows)
        names.append(row.displayName());
    return names;
}

TEST(ProjectPickerInventoryTest, TheJoinTrimsIdsKeepsTheFirstOfDuplicatesAndLogsEach)
{
    const Project first = inventoryProject(QStringLiteral("First"));
    const Project second = inventoryProject(QStringLiteral("Second"));
    const Project unlinkedRecordLink = inventoryProject(QStringLiteral("Dangling"));
    const QHash<QUuid, QString> links{{first.id, QStringLiteral("c-1")},
                                      {second.id, QStringLiteral(" c-1\n")},
                                      {unlinkedRecordLink.id, QStringLiteral("c-404")}};
    // Two records whose ids differ only by blanks, one without an id, one blank.
    const QList<CloudProjectRecord> cloud{record(QStringLiteral("c-1"), QStringLiteral("Cloud A")),
                                          record(QStringLiteral("  c-1 \n"), QStringLiteral("Cloud B")),
                                          record(std::nullopt, QStringLiteral("No Id")), record(QStringLiteral("   "))};

    const PickerInventory inventory = buildInventory({first, second, unlinkedRecordLink}, links, cloud, {}, ProjectSort::name);
    const QString log = quorvel::testing::loggedText();
    EXPECT_EQ(log.count("[ProjectPicker] Duplicate cloud project ID c-1 in cloud inventory; keeping the first record."), 1);
    EXPECT_EQ(log.count("[ProjectPicker] Duplicate local cloud link for cloud project ID c-1; keeping the first local project."),
              1);

    ASSERT_EQ(inventory.localEntries.size(), 3);
    EXPECT_EQ(inventory.localEntries[0].linkedCloudProject->name, "Cloud A");
    EXPECT_EQ(inventory.localEntries[1].linkedCloudProject->name, "Cloud A") << "both linked entries carry the first record";
    EXPECT_EQ(inventory.localEntries[2].linkedCloudProjectID, "c-404");
    EXPECT_FALSE(inventory.localEntries[2].linkedCloudProject) << "linked to a record the inventory lacks";

    ASSERT_EQ(inventory.cloudRows.size(), 4) << "every record is a row";
    EXPECT_EQ(inventory.cloudRows[0].linkedLocalProject->id, first.id);
    EXPECT_EQ(inventory.cloudRows[1].linkedLocalProject->id, first.id) << "the first local project in load order";
    EXPECT_EQ(inventory.cloudRows[1].id(), "c-1");
    EXPECT_FALSE(inventory.cloudRows[2].linkedLocalProject);
    EXPECT_TRUE(inventory.cloudRows[2].id().startsWith("missing-project-id:"));
    EXPECT_TRUE(inventory.cloudRows[3].id().startsWith("missing-project-id:"));
}

TEST(ProjectPickerInventoryTest, DisplayNamesAndSearch)
{
    Project untitled = inventoryProject(QString());
    Project spaces = inventoryProject(QStringLiteral("  "));
    Project linked = inventoryProject(QString());
    const QHash<QUuid, QString> links{{linked.id, QStringLiteral("abcdefghij")}};
    struct Case {
        const char *name;
        CloudProjectRecord record;
        QString shown;
    };
    const Case rows[] = {
        {"trimmed name", record(QStringLiteral("zz"), QStringLiteral("  Trip \n")), "Trip"},
        {"linked, blank name", record(QStringLiteral("abcdefghij"), QStringLiteral("  ")), "Untitled Draft"},
        {"first eight of the id", record(QStringLiteral("0123456789")), "Cloud Project 01234567"},
        {"eight characters a reader sees", record(QString::fromUtf8("e\u0301\U0001F1EB\U0001F1F7abcdefgh")),
         QString::fromUtf8("Cloud Project e\u0301\U0001F1EB\U0001F1F7abcdef")},
        {"no id", record(std::nullopt), "Cloud Project"},
        {"empty id", record(QString()), "Cloud Project"},
    };
    QList<CloudProjectRecord> records;
    for (const Case &row : rows)
        records.append(row.record);
    const PickerInventory all = buildInventory({untitled, spaces, linked}, links, records, {}, ProjectSort::recent);
    for (qsizetype i = 0; i < std::ssize(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(all.cloudRows[i].displayName(), rows[i].shown);
    }
    EXPECT_EQ(all.localEntries[1].displayName(), "  ") << "a name of spaces is shown as it is";

    struct Search {
        const char *name;
        QString text;
        QStringList local;
        QStringList cloud;
    };
    const Search searches[] = {
        {"untitled in any case", "UNTITLED", {"Untitled Draft", "Untitled Draft"}, {"Untitled Draft"}},
        {"a blank is not empty", " ", {"Untitled Draft", "  ", "Untitled Draft"},
         {"Cloud Project", "Cloud Project", "Cloud Project 01234567",
          QString::fromUtf8("Cloud Project e\u0301\U0001F1EB\U0001F1F7abcdef"), "Untitled Draft"}},
        {"no match", "zzz", {}, {}},
    };
    for (const Search &search : searches) {
        SCOPED_TRACE(search.name);
        const PickerInventory found = buildInventory({untitled, spaces, linked}, links, records, search.text, ProjectSort::recent);
        EXPECT_EQ(entryNames(found.visibleLocalEntries), search.local);
        EXPECT_EQ(rowNames(found.visibleCloudRows), search.cloud);
        EXPECT_EQ(found.localEntries.size(), 3) << "search narrows only the visible lists";
    }
}

TEST(ProjectPickerInventoryTest, SearchMatchesTheCharactersAReaderSees)
{
    const QList<Project> projects{inventoryProject(QString::fromUtf8("Cafe\u0301 trip")),
                                  inventoryProject(QStringLiteral("Cafeteria")),
                                  inventoryProject(QString::fromUtf8("Stra\u00DFe"))};
    struct Case {
        const char *name;
        QString text;
        QStringList found;
    };
    const Case cases[] = {
        {"a composed accent finds a decomposed one", QString::fromUtf8("CAF\u00C9"), {QString::fromUtf8("Cafe\u0301 trip")}},
        {"a letter is not found inside an accented one", QStringLiteral("cafe"), {"Cafeteria"}},
        {"other letters in any case", QString::fromUtf8("STRA\u00DF"), {QString::fromUtf8("Stra\u00DFe")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PickerInventory found = buildInventory(projects, {}, {}, c.text, ProjectSort::name);
        EXPECT_EQ(entryNames(found.visibleLocalEntries), c.found);
    }
}

TEST(ProjectPickerInventoryTest, SortOrdersAndTheirTieBreaks)
{
    const Project apple = inventoryProject(QStringLiteral("apple"), 5, 10);
    const Project banana = inventoryProject(QStringLiteral("Banana"), 30, 30);
    const Project cherry = inventoryProject(QStringLiteral("cherry"), 5, 20);
    const Project long_ = inventoryProject(QStringLiteral("Long"), 60.5, 0);
    const QHash<QUuid, QString> links{{banana.id, QStringLiteral("b")}, {long_.id, QStringLiteral("l")}};
    const QList<CloudProjectRecord> cloud{
        record(QStringLiteral("x"), QStringLiteral("Zulu"), QStringLiteral("2025-03-01T12:00:05Z")),
        record(QStringLiteral("y"), QStringLiteral("Yankee"), QStringLiteral("2025-03-01T12:00:05.250Z")),
        record(QStringLiteral("n"), QStringLiteral("November"), QStringLiteral("yesterday")),
        record(QStringLiteral("m"), QStringLiteral("Mike")),
        record(QStringLiteral("b"), QStringLiteral("Bravo"), QStringLiteral("2025-03-01T12:00:01+01:00")),
        record(QStringLiteral("l"), QStringLiteral("Lima"), QStringLiteral("2025-03-02")),
    };
    struct Case {
        const char *name;
        ProjectSort sort;
        QStringList local;
        QStringList cloud;
    };
    const Case cases[] = {
        {"recent: fractional seconds first, undated by name last", ProjectSort::recent,
         {"Banana", "cherry", "apple", "Long"}, {"Yankee", "Zulu", "Bravo", "Lima", "Mike", "November"}},
        {"name ignores letter case", ProjectSort::name, {"apple", "Banana", "cherry", "Long"},
         {"Bravo", "Lima", "Mike", "November", "Yankee", "Zulu"}},
        {"duration: unlinked rows count 0 and go by name", ProjectSort::duration, {"Long", "Banana", "apple", "cherry"},
         {"Lima", "Bravo", "Mike", "November", "Yankee", "Zulu"}},
    };
    for (const Case &sorted : cases) {
        SCOPED_TRACE(sorted.name);
        const PickerInventory inventory =
            buildInventory({apple, banana, cherry, long_}, links, cloud, {}, sorted.sort);
        EXPECT_EQ(entryNames(inventory.visibleLocalEntries), sorted.local);
        EXPECT_EQ(rowNames(inventory.visibleCloudRows), sorted.cloud);
    }

    // Equal keys keep the load order.
    const Project a = inventoryProject(QString(), 5, 0);
    const Project b = inventoryProject(QString(), 5, 0);
    for (ProjectSort sort : allProjectSorts) {
        const PickerInventory inventory = buildInventory({a, b}, {}, {}, {}, sort);
        EXPECT_EQ(inventory.visibleLocalEntries[0].projectID, a.id) << rawValue(sort).toStdString();
    }
}

TEST(ProjectPickerInventoryTest, RawValuesAreExact)
{
    EXPECT_EQ(pickerSectionFromRawValue("This Mac"), PickerSection::thisMac);
    EXPECT_EQ(pickerSectionFromRawValue("this mac"), std::nullopt);
    EXPECT_EQ(projectSortFromRawValue("Duration"), ProjectSort::duration);
    EXPECT_EQ(projectSortFromRawValue(" Name"), std::nullopt);
    ASSERT_EQ(magicalWords().size(), 28);
    EXPECT_EQ(magicalWords().last().word, "legendary");
    EXPECT_EQ(magicalWords().at(23).emoji, QString::fromUtf8("\U0001F3C3\u200D\u2640\uFE0F"));
}

} // namespace
} // namespace quorvel
