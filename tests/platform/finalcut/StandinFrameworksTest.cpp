#include "tests/fakes/FinalCutFixtures.h"

#include "platform/finalcut/FinalCutLibrary.h"
#include "platform/finalcut/MediaSearchIndex.h"
#include "platform/objc/Foundation.h"
#include "platform/objc/KeyedUnarchiver.h"
#include "platform/process/ChildProcess.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFile>

#include <dlfcn.h>
#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::objc;
using namespace quorvel::testing;

namespace {

const char *frameworkNames[] = {"ProCore", "MDPKit", "Interchange", "ProAppsFxSupport", "ProGraphics", "ProMedia",
                                "Ozone", "Helium", "HeliumSenso", "FxPlug", "MIO", "AudioEffects", "PluginManager",
                                "ProMediaLibrary", "ProShapes", "TextFramework", "TimelineKit", "Flexo",
                                "USearch", "VAMLSentencePiece", "VAML"};

// Loads the stand-in frameworks of an application tree as the tools do: immediate binding, local scope.
std::string loadFrameworks(const QString &app)
{
    // Returns the loader's message for the first framework that fails, or an empty string when all
    // are loaded. The handles are not closed, so the classes stay available until the process
    // ends.
    for (const char *name : frameworkNames) {
        // The single arg() fills both places of %1, so "Flexo" gives
        // Contents/Frameworks/Flexo.framework/Flexo.
        const QString path = app + QStringLiteral("/Contents/Frameworks/%1.framework/%1").arg(QLatin1String(name));
        if (!dlopen(path.toUtf8().constData(), RTLD_NOW | RTLD_LOCAL))
            return dlerror();
    }
    return {};
}

// The result of the initializer is returned, not the allocated object, because an initializer may
// answer with another object or with nil.
Object *make(const char *className, const char *initializer)
{
    Object *instance = quorvel_objc_alloc(quorvel_objc_get_class(className));
    return send<Object *>(instance, initializer);
}

// A failure is recorded with the text of the error object, but the null document is still returned
// and the calling test goes on with it.
Object *openLibrary(const QString &bundle)
{
    Object *document = quorvel_objc_alloc(quorvel_objc_get_class("FFLibraryDocument"));
    Object *error = nullptr;
    document = send<Object *>(document, "initWithURL:error:", static_cast<Object *>(URL::fileURL(bundle.toStdString(), true)), &error);
    EXPECT_TRUE(document) << describe(error);
    return document;
}

// Gives the exit code of the program, or -1 when it was ended by a signal or did not finish in
// time. The output, if asked for, is all of standard output followed by all of standard error, not
// the order in which the lines were written.
int runTool(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    auto child = ChildProcess::spawn({.program = program, .arguments = arguments});
    // Output is collected before the exit is awaited, because a child that fills its pipe would
    // block and never end.
    const auto out = child->communicate({}, ChildProcess::Clock::now() + std::chrono::seconds(60));
    if (output)
        *output = out.standardOutput + out.standardError;
    const auto status = child->waitForExit(std::chrono::seconds(10));
    return status && status->isExit() ? status->code : -1;
}

class StandinFrameworksTest : public ::testing::Test {
protected:
    // Runs once, before the first test of this fixture, so the frameworks enter the process only
    // then.
    static void SetUpTestSuite() { ASSERT_EQ(loadFrameworks(QStringLiteral(QUORVEL_FCP_STANDIN_APP)), ""); }
};

} // namespace

// A delegate of this program, found by the importer through its exported symbols like any class.
namespace {
// Global because the methods defined by the macros below have no test object to write to. It keeps
// its contents between imports, so a test has to clear it first.
QStringList delegateCalls;
// The class yields no instance through the runtime's allocation; the import test builds its
// delegate directly with new.
Object *noAllocation(const ClassInfo *) { return nullptr; }
} // namespace
QUORVEL_OBJC_CLASS(StandinTestDelegate, "NSObject", noAllocation, nullptr, 0);
QUORVEL_OBJC_METHOD(void, StandinTestDelegate, showProgressWindow) { delegateCalls << "show"; }
QUORVEL_OBJC_METHOD(void, StandinTestDelegate, hideProgressWindow) { delegateCalls << "hide"; }
// The trailing underscore stands for the colon of the selector, so this method answers
// "setProgressMessage:".
QUORVEL_OBJC_METHOD(void, StandinTestDelegate, setProgressMessage_, Object *message)
{
    delegateCalls << QString::fromStdString(describe(message));
}

// The child's exit code tells what went wrong: 3 means that a framework did not load, 4 that a
// lookup gave the wrong answer. MDPKit's file takes the place of Flexo, so loading works but the
// classes of Flexo are not there, and the lookup must give null instead of ending the process. The
// check for an unknown selector needs a real object, so it asks the plug-in manager, which is
// still present.
TEST(StandinFrameworksMissingTest, AMissingSymbolIsAMissingClassOrSelector)
{
    // In a child process, so that this process has not loaded the real Flexo yet.
    EXPECT_EXIT(
        {
            ScratchDir scratch;
            const QString app = scratch.filePath("Final Cut Pro.app");
            runTool(QStringLiteral("cp"), {QStringLiteral("-R"), QStringLiteral(QUORVEL_FCP_STANDIN_APP), app});
            // A Flexo that lacks every class: the file of another framework in its place.
            const QString flexo = app + "/Contents/Frameworks/Flexo.framework/Flexo";
            QFile::remove(flexo);
            QFile::copy(app + "/Contents/Frameworks/MDPKit.framework/MDPKit", flexo);
            if (!loadFrameworks(app).empty())
                std::_Exit(3);
            const bool missing = !quorvel_objc_get_class("FFLibraryDocument") && !quorvel_objc_get_class("FFXML");
            Object *manager = send<Object *>(quorvel_objc_get_class("PROPlugInManager"), "sharedPlugInManager");
            const bool selectorMissing = manager && !respondsToSelector(manager, "noSuchSelector:");
            std::_Exit(missing && selectorMissing ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(StandinFrameworksTest, ClassesAndSelectorsAreFoundByName)
{
    ClassObject *xml = quorvel_objc_get_class("FFXML");
    ASSERT_TRUE(xml);
    // The receiver is the class object itself, so this asks for a class method.
    EXPECT_TRUE(respondsToSelector(xml, "newXMLDataForLibrary:withOptions:taskDelegate:error:"));
    // It starts like the selector above, so matching by a common beginning would wrongly accept
    // it.
    EXPECT_FALSE(respondsToSelector(xml, "newXMLDataForEverything:"));
    EXPECT_FALSE(quorvel_objc_get_class("FFNoSuchClass"));
    // A category method of another image answers for a Foundation class.
    EXPECT_TRUE(respondsToSelector(quorvel_objc_get_class("NSValueTransformer"), "registerCustomValueTransformers"));
}

// An archived class of this program: a node that keeps its name and two other nodes.
namespace {
struct ArchiveTestNode final : Object {
    using Object::Object;
    std::string name;
    // Ref keeps the decoded node alive for as long as its parent holds it; it stays null when the
    // archive names no successor.
    Ref<Object> next;
    Ref<Object> other;
};
// The runtime calls this to allocate an instance, so it must create the full ArchiveTestNode:
// initWithCoder_ casts self to that type without a check.
Object *allocateNode(const ClassInfo *cls) { return new ArchiveTestNode(cls); }

// Builds one object entry of a keyed archive. The fields hold UIDs, which are indexes into the
// archive's object list, and "$class" points at the entry that describes the class. The dictionary
// takes over the items put into it, so only the returned node is left to the caller.
plist_t archivedNode(std::initializer_list<std::pair<const char *, uint64_t>> references, uint64_t classIndex)
{
    plist_t node = plist_new_dict();
    for (const auto &[key, index] : references)
        plist_dict_set_item(node, key, plist_new_uid(index));
    plist_dict_set_item(node, "$class", plist_new_uid(classIndex));
    return node;
}
} // namespace
QUORVEL_OBJC_CLASS(ArchiveTestNode, "NSObject", allocateNode, nullptr, 0);
QUORVEL_OBJC_METHOD(Object *, ArchiveTestNode, initWithCoder_, Object *coder)
{
    auto *node = static_cast<ArchiveTestNode *>(self);
    node->name = stringValue(send<Object *>(coder, "decodeObjectForKey:", static_cast<Object *>(String::make("name"))));
    // "next" is asked for before it is decoded, while "other" and "name" are decoded directly, so
    // both ways of treating an absent key are used. An absent object decodes to nil, which leaves
    // the reference empty.
    if (send<bool>(coder, "containsValueForKey:", static_cast<Object *>(String::make("next"))))
        node->next = send<Object *>(coder, "decodeObjectForKey:", static_cast<Object *>(String::make("next")));
    node->other = send<Object *>(coder, "decodeObjectForKey:", static_cast<Object *>(String::make("other")));
    return node;
}

// The position in each list is the UID: entry 0 is "$null" and stands for nil, and entry 1 is the
// root. In the chain the root's next is 2, the node "a" with its name at 3; its next is 4, the
// node "b" with its name at 6; and all three nodes share the class entry 5.
TEST(KeyedUnarchiverTest, MakesEachArchivedObjectOnceThroughItsClass)
{
    // root -> "a" -> "b", and root's "name" is "$null".
    const QByteArray chain = keyedArchiveOf({plist_new_string("$null"), archivedNode({{"name", 0}, {"next", 2}}, 5),
                                            archivedNode({{"name", 3}, {"next", 4}}, 5), plist_new_string("a"),
                                            archivedNode({{"name", 6}}, 5), archivedClass("ArchiveTestNode"), plist_new_string("b")});
    // dynamic_cast gives null both for nil and for an object of another class, so the assertion
    // after it covers both.
    auto *root = dynamic_cast<ArchiveTestNode *>(unarchiveObject(chain.toStdString()));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name, "");
    auto *a = dynamic_cast<ArchiveTestNode *>(root->next.get());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->name, "a");
    ASSERT_TRUE(dynamic_cast<ArchiveTestNode *>(a->next.get()));
    EXPECT_EQ(static_cast<ArchiveTestNode *>(a->next.get())->name, "b");
    EXPECT_FALSE(static_cast<ArchiveTestNode *>(a->next.get())->next);

    // Two references to one archived object give one object.
    auto *shared = dynamic_cast<ArchiveTestNode *>(unarchiveObject(
        keyedArchiveOf({plist_new_string("$null"), archivedNode({{"next", 2}, {"other", 2}}, 3), archivedNode({}, 3),
                        archivedClass("ArchiveTestNode")}).toStdString()));
    ASSERT_TRUE(shared);
    EXPECT_TRUE(shared->next);
    // Compares addresses, not contents: the decoder must remember what it made for entry 2 instead
    // of decoding it a second time.
    EXPECT_EQ(shared->next.get(), shared->other.get());

    struct Case {
        const char *name;
        QByteArray bytes;
        const char *exception;
        // Only a part of the message, looked up with find(), so the full text may say more.
        const char *reason;
    };
    // In the first case, entry 1 refers to itself while it is still being decoded, which would
    // recurse without end if the decoder kept no track of it. The reason names the key through
    // which the object was reached: "next" for a nested one, "root" for the top. The reference to
    // 9 lies outside a list whose last index is 2, and that makes the whole archive invalid rather
    // than the one class.
    const Case failures[] = {
        {"an object that contains itself", keyedArchiveOf({plist_new_string("$null"), archivedNode({{"next", 1}}, 2), archivedClass("ArchiveTestNode")}),
         "NSInvalidUnarchiveOperationException", "the object for key (next) contains itself"},
        {"a class that is missing", keyedArchiveOf({plist_new_string("$null"), archivedNode({}, 2), archivedClass("NoSuchNode")}),
         "NSInvalidUnarchiveOperationException", "cannot decode object of class (NoSuchNode) for key (root)"},
        {"a class that cannot decode itself", keyedArchiveOf({plist_new_string("$null"), archivedNode({}, 2), archivedClass("NSString")}),
         "NSInvalidUnarchiveOperationException", "cannot decode object of class (NSString) for key (root)"},
        {"a name that is no class name", keyedArchiveOf({plist_new_string("$null"), archivedNode({}, 2), archivedClass("../x")}),
         "NSInvalidUnarchiveOperationException", "cannot decode object of class (../x)"},
        {"a reference past the objects", keyedArchiveOf({plist_new_string("$null"), archivedNode({{"next", 9}}, 2), archivedClass("ArchiveTestNode")}),
         "NSInvalidArgumentException", "incomprehensible archive"},
        {"no property list", "plain text", "NSInvalidArgumentException", "incomprehensible archive"},
    };
    for (const auto &c : failures) {
        SCOPED_TRACE(c.name);
        try {
            unarchiveObject(c.bytes.toStdString());
            // Reached only when nothing was thrown; without it a bad archive that decodes quietly
            // would pass.
            ADD_FAILURE() << "decoded";
        } catch (const ObjcException &exception) {
            EXPECT_EQ(exception.name, c.exception);
            EXPECT_NE(exception.reason.find(c.reason), std::string::npos) << exception.reason;
        }
    }
}

TEST_F(StandinFrameworksTest, LibraryExportNamesTheLibraryAndPassesTheDtd)
{
    ScratchDir scratch;
    const QString bundle = copyOfSampleLibrary(scratch.path());
    Object *library = send<Object *>(openLibrary(bundle), "library");
    Object *options = make("FFXMLExportOptions", "initWithUserDefaults");
    Object *error = nullptr;
    // The cast turns both nil and an unexpected class into null, so the assertion below reports
    // either.
    auto *data = dynamic_cast<Data *>(send<Object *>(quorvel_objc_get_class("FFXML"),
                                                     "newXMLDataForLibrary:withOptions:taskDelegate:error:", library, options,
                                                     static_cast<Object *>(nullptr), &error));
    ASSERT_TRUE(data) << describe(error);
    const QByteArray xml = QByteArray::fromStdString(data->bytes());
    EXPECT_TRUE(xml.contains(FinalCutLibrary::open(bundle).locationURL().toUtf8()));
    EXPECT_TRUE(xml.contains("<project name=\"Rough Cut\""));

    QFile file(scratch.filePath("export.fcpxml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(xml);
    // Closing flushes the buffered bytes; xmllint is another process and would otherwise read a
    // short file.
    file.close();
    QByteArray output;
    // Without a DTD this checks only that the XML is well formed, so it can run everywhere.
    EXPECT_EQ(runTool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), file.fileName()}, &output), 0) << output.toStdString();
    // GTEST_SKIP returns from the test, so what is left out is just the validation below, while
    // failures recorded above still count.
    if (fcpxmlDtdPath().isEmpty())
        GTEST_SKIP() << "the project's FCPXML DTD is not in resources/final-cut-agent/FCPXMLDTD yet";
    // --dtdvalid checks against the given file, and --nonet keeps xmllint from fetching anything
    // over the network.
    EXPECT_EQ(runTool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--nonet"), QStringLiteral("--dtdvalid"),
                                                  fcpxmlDtdPath(), file.fileName()}, &output), 0)
        << output.toStdString();
}

TEST_F(StandinFrameworksTest, ImportReportsThroughTheDelegateAndSavesTheCatalogue)
{
    ScratchDir scratch;
    const QString bundle = copyOfSampleLibrary(scratch.path());
    Object *document = openLibrary(bundle);
    Object *library = send<Object *>(document, "library");
    Object *options = make("FFXMLImportOptions", "initWithUserDefaults");
    // The target library travels in the options, so it has to be set before the importer is made
    // from them.
    send<void>(options, "setLibrary:", library);
    // The format uses r2, the id of an asset in the sample library, to force a new id. The project
    // stands outside any event, so the import has to choose one.
    const std::string xml = R"(<fcpxml version="1.14"><resources><format id="r2" frameDuration="1/25s" width="640" height="360"/>
        </resources><project name="Imported"><sequence format="r2" duration="1s"><spine><gap offset="0s" duration="1s"/></spine>
        </sequence></project></fcpxml>)";
    Object *importer = quorvel_objc_alloc(quorvel_objc_get_class("FFXMLImporter"));
    Object *error = nullptr;
    Object *delegate = quorvel_objc_class_object(&_OBJC_CLASS_StandinTestDelegate);
    // The delegate is a class object here; the importer only sends it messages.
    importer = send<Object *>(importer, "initWithXMLData:options:taskDelegate:error:", static_cast<Object *>(Data::make(xml)),
                              options, delegate, &error);
    ASSERT_TRUE(importer);
    // Messages sent while the importer was being set up are dropped, so the count below covers the
    // import alone.
    delegateCalls.clear();
    EXPECT_TRUE(send<Object *>(importer, "import:", &error)) << describe(error);
    EXPECT_EQ(delegateCalls.size(), 0) << "a class object answers no instance methods";

    // Made directly because the class's allocator returns null; the autorelease pool then takes
    // care of releasing it.
    Object *instanceDelegate = autoreleased(new Object(&_OBJC_CLASS_StandinTestDelegate));
    // The same document goes into the same library again. "Imported" is taken by the first run, so
    // this one becomes "Imported 1" and the delegate hears of it.
    importer = send<Object *>(quorvel_objc_alloc(quorvel_objc_get_class("FFXMLImporter")), "initWithXMLData:options:taskDelegate:error:",
                              static_cast<Object *>(Data::make(xml)), options, instanceDelegate, &error);
    EXPECT_TRUE(send<Object *>(importer, "import:", &error));
    ASSERT_FALSE(delegateCalls.isEmpty());
    // The progress window frames the import: the first call shows it and the last one hides it,
    // with the messages in between.
    EXPECT_EQ(delegateCalls.front(), "show");
    EXPECT_EQ(delegateCalls.back(), "hide");
    EXPECT_TRUE(delegateCalls.contains("A project named \"Imported\" already exists; the imported one is \"Imported 1\"."));

    EXPECT_TRUE(send<bool>(document, "writeSafelyToURL:ofType:forSaveOperation:error:",
                           static_cast<Object *>(URL::fileURL(bundle.toStdString(), true)), static_cast<Object *>(String::make("x")),
                           0ul, &error))
        << describe(error);
    // The file exists only if saving wrote a catalogue for the renamed project too; its path also
    // shows that the project went into "Day 1".
    EXPECT_TRUE(QFile::exists(bundle + "/Day 1/Imported 1.fcpproject/CurrentVersion.fcpevent"));
    // The bundle is opened again from disk, so this looks at what was saved and not at the library
    // in memory.
    EXPECT_EQ(FinalCutLibrary::open(bundle).document().select("//format[@id='r2']").size(), 0u)
        << "the imported format took a free id, not the asset's r2";
}

TEST_F(StandinFrameworksTest, RenderMakesAMovieOfTheSequencesDurationAndFormat)
{
    ScratchDir scratch;
    const QString bundle = copyOfSampleLibrary(scratch.path());
    // The casts to Array are not checked at run time; they rely on the sample library having at
    // least one event with one project.
    Object *event = static_cast<Array *>(send<Object *>(send<Object *>(openLibrary(bundle), "library"), "events"))->at(0);
    Object *record = static_cast<Array *>(send<Object *>(event, "projects"))->at(0);
    Object *sequence = send<Object *>(send<Object *>(send<Object *>(record, "project"), "loadProjectData"), "sequence");
    ASSERT_TRUE(sequence);
    struct Case {
        const char *name;
        float scale;
        // An end below the start, as in 0 and -1, means that no range is set and the whole
        // sequence is rendered.
        long long start, end;
        const char *size;
        double seconds;
    };
    // Both ends of the range count, so frames 25 to 49 are 25 frames and should last 1 second. A
    // scale of 0.5 turns 640x360 into 320x180.
    const Case cases[] = {
        {"whole sequence", 1.0f, 0, -1, "640x360", 4.0},
        {"half size, frames 25 to 49", 0.5f, 25, 49, "320x180", 1.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string movie = scratch.filePath(QString::fromLatin1(c.name) + ".mov").toStdString();
        Object *exporter = send<Object *>(quorvel_objc_get_class("FFSequenceSettingsExporter"), "exporterForSequence:toFile:flags:application:",
                                          sequence, static_cast<Object *>(String::make(movie)), 0ull, static_cast<Object *>(nullptr));
        ASSERT_TRUE(exporter);
        send<void>(exporter, "setScaleFactor:", c.scale);
        if (c.end >= c.start)
            send<void>(exporter, "setExportRangeWithStartFrame:endFrame:", c.start, c.end);
        send<void>(exporter, "start");
        // Asked straight after start() without waiting, so start() has to return only when the
        // movie is finished.
        EXPECT_TRUE(send<bool>(exporter, "done"));
        QByteArray probe;
        // The options reduce the output to plain lines such as "width=640", without section
        // headings, and the searches below depend on that form.
        ASSERT_EQ(runTool(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height:format=duration",
                                                      "-of", "default=noprint_wrappers=1", QString::fromStdString(movie)}, &probe), 0);
        const QString size = QString::fromLatin1(c.size);
        EXPECT_TRUE(probe.contains(("width=" + size.section('x', 0, 0)).toUtf8())) << probe.toStdString();
        EXPECT_TRUE(probe.contains(("height=" + size.section('x', 1, 1)).toUtf8())) << probe.toStdString();
        const double duration = QString::fromUtf8(probe).section("duration=", 1).section('\n', 0, 0).toDouble();
        // The tolerance of 0.1 s leaves room for rounding in the movie file, yet is far below the
        // difference between the two cases.
        EXPECT_NEAR(duration, c.seconds, 0.1);
    }
}

TEST_F(StandinFrameworksTest, MediaSearchIsLexicalOverTheIndexFile)
{
    ScratchDir scratch;
    const QString index = scratch.filePath("visual.idx"), lookup = scratch.filePath("visual.plist");
    // A clip can have several entries, as A1 does. The index carries the ids and texts, and the
    // lookup table turns an id into the display name.
    MediaSearchIndex::write(index, lookup, MediaSearchIndex::Kind::visual,
                            {{"A1", 0, 2, "red car on a street"}, {"A2", 4, 1.5, "a red balloon"}, {"A1", 2, 2, "blue sky"}},
                            {{"A1", "Clip 1"}, {"A2", "Clip 2"}});
    // This is the runtime name of a Swift class: the numbers give the lengths of what follows, 4
    // for the module VAML and 17 for VAMLSearchContext.
    Object *context = make("_TtC4VAML17VAMLSearchContext", "init");
    const auto loadSelector = "loadVisualSearchIndexWithIndexFilePath:lookupFilePath:useCalibrationModel:";
    EXPECT_EQ(send<long>(context, loadSelector, static_cast<Object *>(String::make(index.toStdString())),
                         static_cast<Object *>(String::make(lookup.toStdString())), false), 0);
    // Starts at a value that is not expected from the search, so a status that was never written
    // cannot pass for success.
    long status = -1;
    auto *results = static_cast<Array *>(send<Object *>(context, "visualSearchWithQueryText:status:",
                                                        static_cast<Object *>(String::make("red car")), &status));
    EXPECT_EQ(status, 0);
    // "red car on a street" has both words of the query and gets distance 0, while "a red balloon"
    // has one of the two and gets 0.5. "blue sky" shares no word and is left out, so two results
    // remain, nearest first.
    ASSERT_EQ(results->count(), 2u);
    EXPECT_EQ(describe(send<Object *>(results->at(0), "displayName")), "Clip 1");
    EXPECT_FLOAT_EQ(send<float>(results->at(0), "distance"), 0.0f);
    EXPECT_FLOAT_EQ(send<float>(results->at(1), "distance"), 0.5f);
    const auto range = send<MediaTimeRange>(results->at(1), "timeRange");
    // Time is a fraction of value and timescale; the conversion to double comes before the
    // division, since dividing the integers would cut off parts of a second.
    EXPECT_DOUBLE_EQ(double(range.start.value) / range.start.timescale, 4.0);
    // The transcript index was never loaded: status 1 and no results.
    auto *none = static_cast<Array *>(send<Object *>(context, "transcriptionSearchWithQueryText:status:",
                                                     static_cast<Object *>(String::make("red")), &status));
    // The earlier search left 0 in status, so a 1 here was written by this call. The result is an
    // empty array and not nil, so it can be counted.
    EXPECT_EQ(status, 1);
    EXPECT_EQ(none->count(), 0u);
}
