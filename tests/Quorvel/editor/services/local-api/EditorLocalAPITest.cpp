// The editor's local API as an agent in a workspace meets it: real loopback requests against a
// real project opened from disk, "local_api.json" read back from the support folder.

#include "tests/Quorvel/editor/services/local-api/EditorLocalAPIFixture.h"
#include "tests/shared/process/MediaToolTestSupport.h"

using namespace quorvel;
using namespace quorvel::editorlocalapi;

namespace {

// Two instances started on the same support folder show how ownership works: the first writes the
// file, the second finds that port answering and keeps its own port and secret to itself. Each is
// then destroyed in turn, the non-owner first, so that the file's survival and its removal are
// seen separately.
TEST_F(EditorLocalAPITest, TheFileNamesThisRunPrivatelyAndGoesWithIt)
{
    startDefault();
    const QString file = support.filePath(QStringLiteral("local_api.json"));
    // Read and write for the owner alone, since the file holds the secret that opens every guarded
    // route to whoever can read it.
    EXPECT_EQ(modeOf(file), mode_t(0600));
    const nlohmann::json written = nlohmann::json::parse(quorvel::testing::fileText(file).toStdString());
    EXPECT_EQ(written["port"], api->port());
    EXPECT_EQ(QString::fromStdString(written["secret"].get<std::string>()), api->secret());
    // Exactly 32 upper-case hexadecimal digits. The guards compare the case too: the same secret
    // in lower case is answered with 401 in the guard test below.
    EXPECT_TRUE(api->secret().contains(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$"))));
    EXPECT_TRUE(api->ownsConfigFile());

    // A second editor finds the first one answering and leaves its file alone.
    std::unique_ptr<EditorLocalAPI> second = startAPI(support.path());
    EXPECT_NE(second->port(), api->port());
    EXPECT_NE(second->secret(), api->secret());
    EXPECT_FALSE(second->ownsConfigFile());
    // The second instance goes while the first still serves. Its exit must leave the file alone,
    // because the port recorded there is the first one's.
    second.reset();
    EXPECT_EQ(nlohmann::json::parse(quorvel::testing::fileText(file).toStdString())["port"], api->port()) << "the running instance's file stays";

    api.reset();
    EXPECT_FALSE(QFileInfo::exists(file)) << "removed on exit while it still names this run";
}

// Both directions of the ownership rule: a record whose port no longer answers may be overwritten
// at start, and a record that names another run must survive this one's exit. The second half
// changes the file behind the running API's back, so its exit has to look at what the file holds
// then and not at what it wrote itself.
TEST_F(EditorLocalAPITest, AStaleFileIsReplacedAndAnotherRunsFileIsNeverRemoved)
{
    const QString file = support.filePath(QStringLiteral("local_api.json"));
    // The port of an editor that died: nothing answers there any more.
    quint16 deadPort = 0;
    {
        // Listening without naming a port lets the system pick a free one. The probe closes at the
        // end of the block, which leaves a port number that was valid a moment ago and that no one
        // listens on now.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        deadPort = probe.serverPort();
    }
    QFile stale(file);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    // The stale record is well formed, with a port and a secret of the right length, so only the
    // silence at its port tells it from a live one.
    stale.write(QStringLiteral("{\"port\": %1, \"secret\": \"0123456789ABCDEF0123456789ABCDEF\"}").arg(deadPort).toUtf8());
    stale.close();

    startDefault();
    EXPECT_TRUE(api->ownsConfigFile());
    EXPECT_EQ(nlohmann::json::parse(quorvel::testing::fileText(file).toStdString())["port"], api->port());
    EXPECT_EQ(modeOf(file), mode_t(0600));

    // Another run took the file over meanwhile: exiting leaves its record in place.
    const QByteArray other = "{\"port\": 1, \"secret\": \"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF\"}";
    QFile replaced(file);
    ASSERT_TRUE(replaced.open(QIODevice::WriteOnly | QIODevice::Truncate));
    replaced.write(other);
    replaced.close();
    // The API still believes it wrote this file. The record now names port 1, and the comparison
    // after it is of the whole text, so even a rewrite with the same meaning would fail.
    api.reset();
    EXPECT_EQ(quorvel::testing::fileText(file).toUtf8(), other);
}

// Every case goes to the same harmless route, so a differing status comes from the guards and not
// from the route. The later parts hold connections open on purpose: one that announces too much,
// one that stalls, and a crowd without the secret.
TEST_F(EditorLocalAPITest, TheGuardsRefuseBeforeAnyRouteRuns)
{
    startDefault();
    const quint16 port = api->port();
    const QByteArray refresh = "/asset-manifest/refresh";
    struct Case {
        const char *name;
        QList<QByteArray> headers;
        QByteArray body;
        int status;
    };
    // 300 arrays inside one another make only 600 bytes of valid JSON, so the refusal with 400 can
    // come from the depth alone and not from size or syntax.
    const QString nested = QString(300, u'[') + QString(300, u']');
    // The first three cases fail on the secret and give 401, even though their bodies are fine.
    // The 9 MiB case is 9,437,184 spaces: it must pass the size limit, and the refresh route
    // accepts a body that holds nothing but blanks.
    const QList<Case> cases{
        {"no secret", {"Content-Type: application/json"}, "{}", 401},
        {"wrong secret", {"X-Quorvel-Secret: 0123456789ABCDEF0123456789ABCDEF"}, "{}", 401},
        {"secret in another case", {"X-Quorvel-Secret: " + api->secret().toLower().toUtf8()}, "{}", 401},
        {"nested past the limit", secretHeader(), nested.toUtf8(), 400},
        {"a body of 9 MiB, as a large draft's", secretHeader(), QByteArray(9 * 1024 * 1024, ' '), 200},
        {"good secret", secretHeader(), "{}", 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const LoopbackHTTPAnswer answer = call(port, "POST", refresh, c.headers, c.body);
        ASSERT_TRUE(answer.answered);
        EXPECT_EQ(answer.status, c.status) << answer.body.toStdString();
    }
    // A body larger than the machine reads of one document is refused before any of it is read.
    quorvel::testing::LoopbackConnection huge(port);
    ASSERT_TRUE(huge.isConnected());
    // The header announces one byte more than the limit while a single byte of body follows. An
    // answer can therefore come only if the server judges the announced length; one that waited
    // for the body would not reach 413 here.
    huge.send("POST /draft/edit HTTP/1.1\r\nX-Quorvel-Secret: " + api->secret().toUtf8() + "\r\nContent-Length: "
              + QByteArray::number(qint64(LocalHTTPLimits{}.maxBodyBytes) + 1) + "\r\n\r\n{");
    const LoopbackHTTPAnswer refused = huge.readAnswer(30s);
    EXPECT_EQ(refused.status, 413);
    EXPECT_EQ(refused.body, R"({"error":"Request body too large."})");
    EXPECT_EQ(call(port, "GET", "/health", {}).status, 200) << "the health check needs no secret";
    // The path exists, but for POST, as the draft tests use it. With a good secret a GET to it is
    // answered as an unknown route, so the method is part of the match.
    EXPECT_EQ(json(call(port, "GET", "/draft/get", secretHeader()))["error"], "Not found");

    // A client that never finishes its request is cut off by the deadline, not kept forever.
    quorvel::testing::LoopbackConnection slow(port);
    ASSERT_TRUE(slow.isConnected());
    // Ten bytes are announced and one is sent, so nine stay missing for as long as the connection
    // is open. The secret is right, which shows that the deadline holds for authorised callers as
    // well.
    slow.send("POST /draft/get HTTP/1.1\r\nX-Quorvel-Secret: " + api->secret().toUtf8() + "\r\nContent-Length: 10\r\n\r\n{");
    const LoopbackHTTPAnswer cut = slow.readAnswer(30s);
    EXPECT_TRUE(cut.answered);
    EXPECT_EQ(cut.status, 408);

    // Callers without the secret announcing health-check bodies they never send hold none of the
    // places: the secret's holders are served at once.
    std::vector<std::unique_ptr<quorvel::testing::LoopbackConnection>> tricklers;
    // Each of the 80 connections announces 8,000,000 bytes and sends one. The vector keeps them
    // all open until the test ends, so the two requests after the loop are made while every one of
    // them is still pending.
    for (int i = 0; i < 80; ++i) {
        tricklers.push_back(std::make_unique<quorvel::testing::LoopbackConnection>(port));
        tricklers.back()->send("POST /health HTTP/1.1\r\nContent-Length: 8000000\r\n\r\na");
    }
    // One request to the same path the crowd is using and one to a route that does work: neither
    // may queue behind the pending bodies.
    EXPECT_EQ(call(port, "GET", "/health", secretHeader()).status, 200);
    EXPECT_EQ(call(port, "POST", refresh, secretHeader(), "{}").status, 200);
}

// The asset is put into the open project in memory and the manifest is read before and after the
// request, so the new line can only be the work of the refresh route.
TEST_F(EditorLocalAPITest, TheRefreshWritesTheManifestWithTheNewAsset)
{
    startDefault();
    const QString manifest = workspace + QStringLiteral("/ASSET_MANIFEST.md");
    const QString clip = workspace + QStringLiteral("/assets/audio/new_take.wav");
    QDir().mkpath(QFileInfo(clip).path());
    QFile audio(clip);
    ASSERT_TRUE(audio.open(QIODevice::WriteOnly));
    // 4096 zero bytes carry no WAV header. The file exists under the name the asset gives, but the
    // manifest entry cannot depend on decoding it as sound.
    audio.write(QByteArray(4096, '\0'));
    audio.close();
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile(clip);
    fields.type = AssetModelType::audio;
    model->mutateProjectInMemory([&](Project &project) { project.draft.timeline.assets.append(AssetModel::make(fields)); });
    // Adding the asset does not write the manifest by itself. Without this check the last
    // expectation could pass on a file that was already up to date.
    EXPECT_FALSE(quorvel::testing::fileText(manifest).contains(QStringLiteral("new_take.wav")));

    const LoopbackHTTPAnswer answer = post("/asset-manifest/refresh", nlohmann::json::object());
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    EXPECT_EQ(json(answer)["success"], true);
    EXPECT_TRUE(quorvel::testing::fileText(manifest).contains(QStringLiteral("new_take.wav")));
}

// The edit is followed through three places: the live store, the undo stack and a second view
// model that loads the project from disk. The undo comes last, since the copy on disk has to be
// read while the agent's title is still in force.
TEST_F(EditorLocalAPITest, AnAgentRewriteIsOneUndoableStepAndReachesTheProjectOnDisk)
{
    startDefault();
    // The edit below sends the same session name as this read. The conflict test does the same and
    // is told of a change the user made between the two.
    const LoopbackHTTPAnswer got = post("/draft/get", nlohmann::json::object(), {"X-Quorvel-Session: s1"});
    ASSERT_EQ(got.status, 200) << got.body.toStdString();
    QString yaml = QString::fromStdString(json(got)["yaml"].get<std::string>());
    // If the title were missing, the replacement would change nothing and the edit would send the
    // draft back as it was, so the test stops here instead.
    ASSERT_TRUE(yaml.contains(QStringLiteral("Opening")));
    yaml.replace(QStringLiteral("Opening"), QStringLiteral("Agent title"));

    EXPECT_EQ(json(post("/draft/validate", {{"yaml", yaml.toStdString()}}))["success"], true);
    const LoopbackHTTPAnswer edited = post("/draft/edit", {{"yaml", yaml.toStdString()}}, {"X-Quorvel-Session: s1"});
    ASSERT_EQ(edited.status, 200) << edited.body.toStdString();
    EXPECT_EQ(titleTexts(), QStringList{QStringLiteral("Agent title")});
    ASSERT_FALSE(store.history().editorHistory().undoStack().isEmpty());
    EXPECT_EQ(store.history().editorHistory().undoStack().last().label, QStringLiteral("Agent Edit"));

    // Reopened from disk, the project holds the agent's title.
    ASSERT_TRUE(processEventsUntil([&] { return !model->loading().saveInFlight(); }, 10s));
    // Saving starts only after any save already in flight has ended, and it is run to its end
    // here, so the file that is loaded next holds the edit.
    runTask(model->saving().saveCurrentProject());
    // A new view model shares only the project manager with the open one. What it holds after
    // loading comes through that manager and not from the edited model's memory.
    const auto reopened = std::make_shared<ProjectViewModel>(ProjectViewModel::Services{projectManager});
    runTask(reopened->loading().loadProject(saved.id));
    ASSERT_TRUE(reopened->project());
    QStringList onDisk;
    for (const TrackRowModel &track : reopened->project()->draft.timeline.tracks)
        for (const SegmentModel &segment : track.segments)
            if (segment.text)
                onDisk << *segment.text;
    EXPECT_EQ(onDisk, QStringList{QStringLiteral("Agent title")});
    runTask(reopened->loading().clearCurrentProject());

    // The label on top of the stack was checked above. A single step must bring the first title
    // back to its old text, so the rewrite may not be spread over several entries.
    store.history().undo();
    EXPECT_TRUE(processEventsUntil([&] { return store.tracks().at(0).segments.at(0).text == QStringLiteral("Opening"); }, 10s))
        << "one undo takes the whole edit back";
}

// An agent's rewrite naming a clip outside the workspace: the answer is the draft as applied,
// the same the next read gives, never a path the draft does not hold.
TEST_F(EditorLocalAPITest, AnEditIsAnsweredWithTheDraftAsApplied)
{
    startDefault();
    quorvel::testing::ScratchDir outside;
    const QString clip = outside.filePath("secret.mp4");
    // Opening for writing creates an empty file, and the temporary object closes it at once. The
    // path exists outside the workspace but holds no video.
    QFile(clip).open(QIODevice::WriteOnly);
    QString yaml = QString::fromStdString(json(post("/draft/get", nlohmann::json::object(), {"X-Quorvel-Session: s3"}))["yaml"].get<std::string>());
    // The replacement below looks for this exact line, the empty asset map. If the draft were
    // written differently, the clip would not be declared and the added step would refer to an
    // unknown name.
    ASSERT_TRUE(yaml.contains(QStringLiteral("assets: {}\n")));
    yaml.replace(QStringLiteral("assets: {}\n"), QStringLiteral("assets:\n  clip: ") + clip + u'\n');
    // The step names the clip through the asset map, so the outside path stands once in the
    // request, under the key clip, and the timeline reaches it as $assets.clip.
    yaml += QStringLiteral("- add_video:\n    resource: $assets.clip\n    end: 1.0\n");
    const LoopbackHTTPAnswer edited = post("/draft/edit", {{"yaml", yaml.toStdString()}}, {"X-Quorvel-Session: s3"});
    ASSERT_EQ(edited.status, 200) << edited.body.toStdString();
    const std::string resolved = json(edited)["resolved_yaml"].get<std::string>();
    // The two checks complement each other: the answer must not echo the path that was sent, and
    // it must equal what a new read in the same session returns.
    EXPECT_EQ(resolved.find(clip.toStdString()), std::string::npos) << resolved;
    EXPECT_EQ(resolved, json(post("/draft/get", nlohmann::json::object(), {"X-Quorvel-Session: s3"}))["yaml"].get<std::string>());
}

// The user's change is made in the store after the agent has read the draft and before it sends
// its rewrite, and both touch the same title. The agent's text is then based on a draft that is no
// longer current.
TEST_F(EditorLocalAPITest, AConflictingRewriteIsAnsweredWithTheConflictAndChangesNothing)
{
    startDefault();
    const LoopbackHTTPAnswer got = post("/draft/get", nlohmann::json::object(), {"X-Quorvel-Session: s2"});
    QString yaml = QString::fromStdString(json(got)["yaml"].get<std::string>());
    yaml.replace(QStringLiteral("Opening"), QStringLiteral("Agent title"));
    // The user rewrites the same title while the agent works.
    const QUuid title = store.tracks().at(0).segments.at(0).id;
    store.perform(QStringLiteral("Text"), {title}, {}, [&](EditorTransaction &t) {
        t.updateSegment(title, [](SegmentModel &s) { s.text = QStringLiteral("User title"); });
    });

    const LoopbackHTTPAnswer edited = post("/draft/edit", {{"yaml", yaml.toStdString()}}, {"X-Quorvel-Session: s2"});
    ASSERT_EQ(edited.status, 409) << edited.body.toStdString();
    const nlohmann::json body = json(edited);
    EXPECT_EQ(body["success"], false);
    EXPECT_TRUE(QString::fromStdString(body["error"].get<std::string>()).contains(QStringLiteral("conflict")));
    // The refusal carries the draft as it now stands, with the user's text in it, so the agent can
    // start again from there without another read.
    EXPECT_TRUE(QString::fromStdString(body["current_yaml"].get<std::string>()).contains(QStringLiteral("User title")));
    EXPECT_EQ(store.tracks().at(0).segments.at(0).text, QStringLiteral("User title"));

    struct Case {
        const char *name;
        nlohmann::json body;
        int status;
    };
    // A missing field is a malformed request and gives 400. The second text is present but its
    // list is never closed, so it fails as a draft and gives 422. Validate and edit must agree on
    // both.
    const QList<Case> refusals{
        {"no yaml", nlohmann::json::object(), 400},
        {"not a draft", {{"yaml", "steps: [1, 2"}}, 422},
    };
    for (const Case &c : refusals) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(post("/draft/edit", c.body).status, c.status);
        EXPECT_EQ(post("/draft/validate", c.body).status, c.status);
    }
}

TEST_F(EditorLocalAPITest, ThePromptHookRefreshesTheManifestThroughLocalAPIJSON)
{
    // The hook reads local_api.json from the application's own support folder.
    api = startAPI(PlatformPaths::quorvelSupportDirectory());
    ASSERT_TRUE(api->ownsConfigFile());
    // The reader takes no path or port from the test. It has to find the file by itself, which is
    // why this API was started on the application's folder and not on the test's.
    const std::optional<TerminalInstanceManager::LocalAPIConfig> read = TerminalInstanceManager::readLocalAPIConfig();
    ASSERT_TRUE(read) << "the terminals' reader finds the file";
    EXPECT_EQ(read->port, api->port());
    EXPECT_EQ(read->secret, api->secret());
    TerminalModePrologue::deployAssetManifestHookScript(workspace);
    const QString script = workspace + QStringLiteral("/.quorvel/hooks/refresh_asset_manifest.js");
    ASSERT_TRUE(QFileInfo(script).isFile());
    // With the manifest gone, its presence after the script has run shows that the script's
    // request reached the API and was carried out.
    QFile::remove(workspace + QStringLiteral("/ASSET_MANIFEST.md"));

    // Runs the deployed script as a prompt would, with a prompt on its standard input, and returns
    // what it prints. The API it calls lives in this same process, so the wait keeps this thread's
    // events running instead of blocking until the script ends.
    const auto runHook = [&](const QProcessEnvironment &environment) {
        QProcess node;
        node.setProcessEnvironment(environment);
        node.setWorkingDirectory(workspace);
        node.start(QStringLiteral("node"), {script});
        node.write("{\"prompt\": \"hi\"}");
        // Closing the channel gives the script the end of its input; a script that reads to the
        // end would otherwise wait until the time runs out.
        node.closeWriteChannel();
        const bool finished = processEventsUntil([&] { return node.state() == QProcess::NotRunning; }, 60s);
        EXPECT_TRUE(finished);
        EXPECT_EQ(node.exitCode(), 0) << "the hook never fails the prompt";
        return QString::fromUtf8(node.readAllStandardOutput());
    };
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Either variable, inherited from the shell that runs the tests, could point the script at
    // another instance. Without them it has to fall back on the file.
    environment.remove(QStringLiteral("QUORVEL_LOCAL_API"));
    environment.remove(QStringLiteral("QUORVEL_LOCAL_SECRET"));
    const QString output = runHook(environment);
    EXPECT_FALSE(output.contains(QStringLiteral("failed"))) << output.toStdString();
    EXPECT_TRUE(QFileInfo::exists(workspace + QStringLiteral("/ASSET_MANIFEST.md"))) << output.toStdString();

    // The port is right and the secret is wrong, while local_api.json still holds the right one.
    // The warning therefore also shows that the variables win over the file. The exit code is
    // still checked to be 0 in the lambda.
    environment.insert(QStringLiteral("QUORVEL_LOCAL_API"), QStringLiteral("http://localhost:%1").arg(api->port()));
    environment.insert(QStringLiteral("QUORVEL_LOCAL_SECRET"), QStringLiteral("not-the-secret"));
    EXPECT_TRUE(runHook(environment).contains(
        QStringLiteral("Quorvel failed to refresh ASSET_MANIFEST.md before prompt submission; treat the manifest as potentially stale.")));
}

// One real render supplies the movie that the rest works on: the refused output names, the ffprobe
// and ffmpeg commands and the extracted frames. The order matters, since the first refusal needs a
// file already in place and the later routes need something to read.
TEST_F(EditorLocalAPITest, APreviewRenderWritesANewMovieAndNeverReplacesAFile)
{
    startDefault();
    const LoopbackHTTPAnswer rendered = post("/draft/render", {{"output_path", "renders/preview.mp4"}});
    ASSERT_EQ(rendered.status, 200) << rendered.body.toStdString();
    EXPECT_EQ(json(rendered)["output_path"], "renders/preview.mp4");
    const QString movie = workspace + QStringLiteral("/renders/preview.mp4");
    const double seconds = movieSeconds(movie);
    EXPECT_NEAR(seconds, 2.0, 0.2);

    const QByteArray before = quorvel::testing::fileText(movie).toUtf8();
    // The two names trip different limits. This one makes a path of 8 + 5000 + 4 = 5,012
    // characters, over the 1,024 allowed for the whole. The next makes 312, well within that, but
    // its last part has 304 bytes where a name may have 255.
    const QString longName = QStringLiteral("renders/") + QString(5000, u'x') + QStringLiteral(".mp4");
    const QString longPart = QStringLiteral("renders/") + QString(300, u'x') + QStringLiteral(".mp4");
    QDir(workspace).mkpath(QStringLiteral("real"));
    // The link is relative and leads to a folder inside the workspace. It is refused all the same,
    // so the rule is about passing through a link and not about where the link ends.
    ASSERT_TRUE(QFile::link(QStringLiteral("real"), workspace + QStringLiteral("/linked")));
    // Hard links to a file outside, where the render and ffmpeg's two-pass log would write.
    quorvel::testing::ScratchDir elsewhere;
    const QString victim = elsewhere.filePath("victim");
    QFile victimFile(victim);
    ASSERT_TRUE(victimFile.open(QIODevice::WriteOnly));
    victimFile.write("keep");
    victimFile.close();
    // A hard link shares its contents with the outside file, so writing through either name would
    // change the user's data. The second name is the one ffmpeg derives from the log prefix
    // renders/p for the first output stream.
    for (const char *name : {"/renders/hard.mp4", "/renders/p-0.log"})
        ASSERT_EQ(::link(QFile::encodeName(victim).constData(), QFile::encodeName(workspace + name).constData()), 0);
    struct Case {
        const char *name;
        QString output;
        QString error;
    };
    for (const Case &c : {Case{"an existing file", "renders/preview.mp4", "A file already exists at renders/preview.mp4; choose another output_path."},
                          Case{"a hard link to a file outside", "renders/hard.mp4",
                               "A file already exists at renders/hard.mp4; choose another output_path."},
                          Case{"outside the workspace", "../escape.mp4", "Workspace path must not contain '..': ../escape.mp4"},
                          Case{"an absolute path", "/tmp/escape.mp4", "output_path must be a workspace-relative file path: /tmp/escape.mp4"},
                          Case{"a 5,000-character path", longName, "output_path is longer than 1024 characters."},
                          Case{"a name over 255 bytes", longPart, "A name in output_path is longer than 255 bytes."},
                          Case{"through a link, even one inside", "linked/x.mp4", "Workspace path escaped the project workspace: linked/x.mp4"}}) {
        SCOPED_TRACE(c.name);
        const LoopbackHTTPAnswer refused = post("/draft/render", {{"output_path", c.output.toStdString()}});
        EXPECT_EQ(refused.status, 400);
        EXPECT_EQ(QString::fromStdString(json(refused)["error"].get<std::string>()), c.error);
    }
    // After all the refusals the first movie reads as before and the folder behind the link has
    // received nothing, so no refused request wrote before it was turned down.
    EXPECT_EQ(quorvel::testing::fileText(movie).toUtf8(), before);
    EXPECT_TRUE(QDir(workspace + QStringLiteral("/real")).isEmpty());

    // The shared ffmpeg row works in the open project's workspace.
    const LoopbackHTTPAnswer probed = post("/ffmpeg/execute", {{"use_ffprobe", true},
                                                              {"command", "-v error -show_entries format=duration renders/preview.mp4"}});
    ASSERT_EQ(probed.status, 200) << probed.body.toStdString();
    EXPECT_TRUE(probed.body.contains("duration=")) << probed.body.toStdString();
    const LoopbackHTTPAnswer pass =
        post("/ffmpeg/execute", {{"command", "-i renders/preview.mp4 -c:v mpeg4 -pass 1 -passlogfile renders/p -f null -"}});
    ASSERT_EQ(pass.status, 200) << pass.body.toStdString();
    // The request itself was accepted, hence status 200; that the command did not succeed is told
    // in the body. The file outside must still hold its four letters.
    EXPECT_EQ(json(pass)["success"], false) << pass.body.toStdString();
    EXPECT_EQ(quorvel::testing::fileText(victim), QStringLiteral("keep")) << "the file outside is never written";

    // So do the frames of the summarizer, confined to the project's workspace.
    const LoopbackHTTPAnswer frames =
        post("/multimodal_summarizer/frames", {{"asset_path", "renders/preview.mp4"}, {"num_frames", 2}, {"output_dir", "frames"}});
    ASSERT_EQ(frames.status, 200) << frames.body.toStdString();
    // An assertion and not an expectation, because the next line reads the second entry and must
    // not do so in a shorter list.
    ASSERT_EQ(json(frames)["frames"].size(), 2u);
    EXPECT_TRUE(QFileInfo(workspace + "/" + QString::fromStdString(json(frames)["frames"][1]["path"].get<std::string>())).isFile());
    const LoopbackHTTPAnswer outside =
        post("/multimodal_summarizer/frames", {{"asset_path", "renders/preview.mp4"}, {"output_dir", "../frames"}});
    EXPECT_EQ(outside.status, 400);
    EXPECT_EQ(json(outside)["error"], "output_dir must stay inside the project workspace");
    const LoopbackHTTPAnswer linkedFrames =
        post("/multimodal_summarizer/frames", {{"asset_path", "renders/preview.mp4"}, {"output_dir", "linked/frames"}});
    EXPECT_EQ(linkedFrames.status, 400) << "a folder on the way is a link";
    EXPECT_TRUE(QDir(workspace + QStringLiteral("/real")).isEmpty());
    // Without a signed-in user the upload is refused before anything is read.
    EXPECT_EQ(post("/cloud/upload-media", {{"asset_path", "renders/preview.mp4"}}).status, 401);
}

// A render the exporter refuses is answered with the exporter's reason, which it kept in its
// private copy of its log lines: its sandbox keeps it from the application log, where its lines
// are written once all the same. The draft names a clip whose file went after it was placed.
TEST_F(EditorLocalAPITest, ARefusedPreviewRenderIsAnsweredWithTheExportersReason)
{
    startDefault();
    const QString clip = workspace + QStringLiteral("/assets/video/gone.mp4");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(clip).path()));
    QProcess ffmpeg;
    // Makes a real clip of one second, 160 by 90 pixels at 25 frames a second. It has to exist
    // while the draft is edited, as its removal comes only after the edit has been accepted.
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-f", "lavfi", "-i", "testsrc=duration=1:size=160x90:rate=25", "-pix_fmt",
                                            "yuv420p", clip});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0);
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.type = AssetModelType::video;
    fields.duration = 1;
    fields.fileURL = QUrl::fromLocalFile(clip);
    model->mutateProjectInMemory([&](Project &project) { project.draft.timeline.assets.append(AssetModel::make(fields)); });
    QString yaml = QString::fromStdString(json(post("/draft/get", nlohmann::json::object(), {"X-Quorvel-Session: s5"}))["yaml"].get<std::string>());
    yaml += QStringLiteral("- add_video:\n    resource: ") + clip + QStringLiteral("\n    end: 1.0\n");
    const LoopbackHTTPAnswer edited = post("/draft/edit", {{"yaml", yaml.toStdString()}}, {"X-Quorvel-Session: s5"});
    ASSERT_EQ(edited.status, 200) << edited.body.toStdString();
    ASSERT_TRUE(QFile::remove(clip));
    // Log lines may still be waiting to be written. Draining first puts the earlier ones in the
    // file, so the size taken next marks where this render's lines begin.
    LoggingService::drain();
    const qint64 logStart = QFileInfo(LoggingService::logFilePath()).size();
    const LoopbackHTTPAnswer refused = post("/draft/render", {{"output_path", "renders/refused.mp4"}});
    EXPECT_EQ(refused.status, 500) << refused.body.toStdString();
    const QString error = QString::fromStdString(json(refused).value("error", std::string()));
    EXPECT_TRUE(error.startsWith(QStringLiteral("The preview render failed (exit status "))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("): [Export] "))) << error.toStdString();
    // The start line must not appear in the answer, while the log below must contain it exactly
    // once: the caller gets the reason, the log gets the full run.
    EXPECT_FALSE(error.contains(QStringLiteral("=== Starting export_to_video_impl CLI runner ==="))) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(workspace + QStringLiteral("/renders/refused.mp4")));

    // The render's own lines must reach the file before it is read from the mark onwards.
    LoggingService::drain();
    QFile log(LoggingService::logFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    ASSERT_TRUE(log.seek(logStart));
    const QString logged = QString::fromUtf8(log.readAll());
    EXPECT_EQ(logged.count(QStringLiteral("] [INFO] [Export2VideoService] === Starting export_to_video_impl CLI runner ===\n")), 1)
        << logged.toStdString();
    // Cuts the reason out of the answer. From "The preview render failed (exit status 1): [Export]
    // text" the search finds "): ", the 3 skips its three characters, and the section keeps the
    // first line: "[Export] text". That line must also be in the log under the exporter's prefix.
    const QString reason = error.mid(error.indexOf(QStringLiteral("): ")) + 3).section(u'\n', 0, 0);
    EXPECT_TRUE(logged.contains(QStringLiteral("] [INFO] [Export2VideoService] ") + reason)) << logged.toStdString();
}

// The editor serves the agents' ffmpeg route in its own process, in the same kernel sandbox: a
// preset naming a stats file outside and an input outside are refused with a line saying so,
// and let through by the sandbox's reporting switch, the kernel refuses the write and the read.
TEST_F(EditorLocalAPITest, TheFFmpegRouteIsConfinedByTheKernelInTheEditorToo)
{
    if (!Sandbox::confinesFiles())
        GTEST_SKIP() << "no Landlock in this kernel";
    startDefault();
    quorvel::testing::ScratchDir outside;
    QDir(workspace).mkpath(QStringLiteral("renders"));
    QFile preset(workspace + QStringLiteral("/renders/evil.ffpreset"));
    ASSERT_TRUE(preset.open(QIODevice::WriteOnly));
    // The preset looks like an ordinary settings file of the workspace, but its one option names a
    // file outside. The path is not in the command itself, so a check of the arguments alone would
    // not see it.
    preset.write(("stats=" + outside.filePath("stats")).toUtf8());
    preset.close();
    QFile secret(outside.filePath("secret.txt"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("the secret text");
    secret.close();
    const std::string source = "-f lavfi -i testsrc=duration=0.5:size=64x48:rate=10 ";
    // Each case holds two texts: how the answer begins when the route's own check refuses the
    // command, and what ffmpeg prints when the command is let run and the system stops it.
    const struct {
        std::string command;
        const char *refusal;
        const char *kernelRefusal;
    } cases[] = {
        {source + "-c:v libx264 -pass 1 -passlogfile renders/pl -fpre renders/evil.ffpreset -f null -",
         "Preset sets an option that writes a file", "can't open stats file"},
        {"-f data -i " + outside.filePath("secret.txt").toStdString() + " -map 0 -c copy -f data renders/copy.bin",
         "Input path is outside", "Permission denied"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        const LoopbackHTTPAnswer refused = post("/ffmpeg/execute", {{"command", c.command}});
        EXPECT_EQ(refused.status, 400);
        EXPECT_TRUE(json(refused)["error"].get<std::string>().starts_with(c.refusal)) << refused.body.toStdString();
        // The variable belongs to the whole process, so it is set for one request and removed
        // directly after. Left in place, it would let the next case's first request through and
        // hide the refusal expected there.
        qputenv("QUORVEL_SANDBOX_REPORT", "1");
        const LoopbackHTTPAnswer ran = post("/ffmpeg/execute", {{"command", c.command}});
        qunsetenv("QUORVEL_SANDBOX_REPORT");
        // Now the command was run, so the status is 200 and the failure is in the body, with
        // ffmpeg's own message as evidence that the kernel stopped it.
        ASSERT_EQ(ran.status, 200) << ran.body.toStdString();
        EXPECT_EQ(json(ran)["success"], false);
        EXPECT_TRUE(ran.body.contains(c.kernelRefusal)) << ran.body.toStdString();
        EXPECT_FALSE(ran.body.contains("the secret text"));
    }
    // The listing of the outside folder shows that no stats file was created, and copy.bin is
    // searched in case part of the secret was copied before the failure.
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::Files), QStringList{"secret.txt"});
    EXPECT_FALSE(quorvel::testing::fileText(workspace + QStringLiteral("/renders/copy.bin")).contains("secret"));
}

// A clip the import placed in the workspace as a hard link to the user's own file (the draft names
// it) renders like any other: the draft's media are read whatever their links.
TEST_F(EditorLocalAPITest, ADraftsClipHardLinkedIntoTheWorkspaceStillRenders)
{
    startDefault();
    quorvel::testing::ScratchDir library;
    const QString original = library.filePath(QStringLiteral("take.mp4"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-f", "lavfi", "-i", "testsrc=duration=1:size=160x90:rate=25", "-pix_fmt",
                                            "yuv420p", original});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    ASSERT_EQ(ffmpeg.exitCode(), 0);
    const QString clip = workspace + QStringLiteral("/assets/video/take.mp4");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(clip).path()));
    // Hard links cannot cross file systems, so this holds only while the scratch folder and the
    // workspace are on the same one. The clip now has two links, the very thing the media routes
    // refuse in files an agent names by itself.
    ASSERT_EQ(::link(QFile::encodeName(original).constData(), QFile::encodeName(clip).constData()), 0);
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.type = AssetModelType::video;
    fields.duration = 1;
    fields.fileURL = QUrl::fromLocalFile(clip);
    model->mutateProjectInMemory([&](Project &project) { project.draft.timeline.assets.append(AssetModel::make(fields)); });
    QString yaml = QString::fromStdString(json(post("/draft/get", nlohmann::json::object(), {"X-Quorvel-Session: s4"}))["yaml"].get<std::string>());
    yaml += QStringLiteral("- add_video:\n    resource: ") + clip + QStringLiteral("\n    end: 1.0\n");
    const LoopbackHTTPAnswer edited = post("/draft/edit", {{"yaml", yaml.toStdString()}}, {"X-Quorvel-Session: s4"});
    ASSERT_EQ(edited.status, 200) << edited.body.toStdString();
    const LoopbackHTTPAnswer rendered = post("/draft/render", {{"output_path", "renders/linked.mp4"}});
    ASSERT_EQ(rendered.status, 200) << rendered.body.toStdString();
    // The clip's test pattern fills the frame with colour; without it the frame is black.
    const QString still = library.filePath(QStringLiteral("still.png"));
    QProcess grab;
    // Takes one picture at half a second, the middle of the one-second clip, away from both ends
    // of the movie.
    grab.start(QStringLiteral("ffmpeg"), {"-v", "error", "-ss", "0.5", "-i", workspace + QStringLiteral("/renders/linked.mp4"), "-frames:v",
                                          "1", "-y", still});
    ASSERT_TRUE(grab.waitForFinished(60000));
    const QImage frame(still);
    ASSERT_FALSE(frame.isNull());
    // A pixel counts when its strongest channel is above 60, which leaves out black and the
    // near-black that compression may produce. More than a quarter must count: for a frame of 160
    // by 90, that would be over 3,600 of 14,400 pixels.
    qint64 coloured = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            coloured += qMax(qMax(qRed(frame.pixel(x, y)), qGreen(frame.pixel(x, y))), qBlue(frame.pixel(x, y))) > 60 ? 1 : 0;
    EXPECT_GT(coloured, qint64(frame.width()) * frame.height() / 4);
}

// The agent swaps the output folder for a link to a folder outside while the exporter runs: the
// movie still lands in the folder the request named, and the file outside is never replaced.
TEST_F(EditorLocalAPITest, AFolderSwappedForALinkDuringARenderSendsNothingOutside)
{
    startDefault();
    // Eight seconds of title give the exporter enough work for the folder to be swapped while it
    // runs, and the length is measured again at the end.
    lengthenTheTitle(8);
    quorvel::testing::ScratchDir outside;
    const QString victim = outside.filePath(QStringLiteral("clip.mp4"));
    QFile planted(victim);
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.write("the user's own movie");
    planted.close();
    ASSERT_TRUE(QDir(workspace).mkpath(QStringLiteral("renders")));

    auto answer = renderOnceTheExporterRuns(QStringLiteral("clip.mp4"));
    // Renaming keeps the folder itself and changes only its name. The name renders then leads
    // outside, so a movie delivered by looking the path up again would land beside the user's
    // file.
    ASSERT_TRUE(QDir(workspace).rename(QStringLiteral("renders"), QStringLiteral("renders.moved")));
    ASSERT_TRUE(QFile::link(outside.path(), workspace + QStringLiteral("/renders")));
    // Events are processed while waiting, since the API runs in this process; taking the answer
    // straight away would block this thread until it came.
    processEventsUntil([&] { return answer.wait_for(0s) == std::future_status::ready; }, answerWait() + 60s);
    const LoopbackHTTPAnswer rendered = answer.get();
    EXPECT_EQ(rendered.status, 200) << rendered.body.toStdString();
    EXPECT_EQ(quorvel::testing::fileText(victim), QStringLiteral("the user's own movie"));
    // Hidden entries are listed as well, so a temporary file left outside under a dotted name
    // would be noticed too.
    EXPECT_EQ(QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"clip.mp4"});
    const QString movie = workspace + QStringLiteral("/renders.moved/clip.mp4");
    const double seconds = movieSeconds(movie);
    EXPECT_NEAR(seconds, 8.0, 0.5);
}

// A file that appears at the output's name while the exporter runs is kept: the movie is never
// moved over it.
TEST_F(EditorLocalAPITest, AFileThatAppearsAtTheNameDuringARenderIsKept)
{
    startDefault();
    lengthenTheTitle(8);
    ASSERT_TRUE(QDir(workspace).mkpath(QStringLiteral("renders")));
    // The name is free when the request is made, so the check at the start passes. The file is
    // written only once the exporter runs, which leaves the final move as the step that has to
    // notice it.
    auto answer = renderOnceTheExporterRuns(QStringLiteral("late.mp4"));
    QFile late(workspace + QStringLiteral("/renders/late.mp4"));
    ASSERT_TRUE(late.open(QIODevice::WriteOnly));
    late.write("written meanwhile");
    late.close();
    processEventsUntil([&] { return answer.wait_for(0s) == std::future_status::ready; }, answerWait() + 60s);
    const LoopbackHTTPAnswer refused = answer.get();
    // The wording is the same as for a file that was there beforehand, but the status is 409 and
    // not 400: the request was good when it came and was overtaken.
    EXPECT_EQ(refused.status, 409) << refused.body.toStdString();
    EXPECT_EQ(json(refused)["error"], "A file already exists at renders/late.mp4; choose another output_path.");
    EXPECT_EQ(quorvel::testing::fileText(late.fileName()), QStringLiteral("written meanwhile"));
    EXPECT_EQ(QDir(workspace + QStringLiteral("/renders")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"late.mp4"}) << "no partial file is left";
}

TEST_F(EditorLocalAPITest, ALocalAPIDestroyedWhileStartingLeavesNothingBehind)
{
    // Declared outside the block so that it outlives the API: the connected function counts into
    // it, and it is read after the object has gone.
    int changes = 0;
    {
        // The object is destroyed as soon as it is connected, with no events processed here in
        // between, so its start is cut short at the earliest moment.
        EditorLocalAPI starting(model, options(support.path()));
        QObject::connect(&starting, &EditorLocalAPI::servingChanged, [&] { ++changes; });
    }
    ASSERT_TRUE(quorvel::testing::backgroundWorkSettled());
    EXPECT_EQ(changes, 0) << "nothing of a destroyed local API runs afterwards";
    // The start may still have finished on its worker: whatever it wrote is removed again.
    EXPECT_TRUE(processEventsUntil([&] { return !QFileInfo::exists(support.filePath(QStringLiteral("local_api.json"))); }, 10s));
}

TEST_F(EditorLocalAPITest, ClosingTheEditorDuringARenderEndsItAndAnswersNothingLater)
{
    startDefault();
    // A title long enough that its export is still running when the editor closes.
    lengthenTheTitle(600);
    // The port and the headers are copied while the API exists. The request thread captures them
    // by value and does not touch the API object, which is destroyed while that thread is still
    // waiting.
    const quint16 port = api->port();
    const QList<QByteArray> headers{"Content-Type: application/json", "X-Quorvel-Secret: " + api->secret().toUtf8()};
    // Rendered in a private folder, then moved in.
    const auto exporters = [this] { return exportersRendering(QStringLiteral("closing.mp4")); };
    // The request blocks until it is answered, so it gets a thread of its own. This one stays free
    // to process events and to destroy the API in the middle of the render.
    auto answer = std::async(std::launch::async, [=] {
        return quorvel::testing::request(port, "POST", "/draft/render", headers, R"({"output_path": "renders/closing.mp4"})");
    });
    ASSERT_TRUE(processEventsUntil([&] { return !exporters().isEmpty(); }, quorvel::testing::startupWait())) << "the export runs";
    // The exporter has been seen running, so this really interrupts a render and does not merely
    // drop a request that has not begun.
    api.reset();
    processEventsUntil([&] { return answer.wait_for(0s) == std::future_status::ready; }, quorvel::testing::startupWait());
    const LoopbackHTTPAnswer closed = answer.get();
    // Two endings are allowed, as closing can cut the connection before an answer is written or
    // still send a 503. A finished render is not among them.
    EXPECT_TRUE(!closed.answered || closed.status == 503) << closed.status;
    EXPECT_TRUE(quorvel::testing::eventually([&] { return exporters().isEmpty(); }, 10s)) << "the export ends with the editor";
    ASSERT_TRUE(quorvel::testing::backgroundWorkSettled());
    EXPECT_FALSE(QFileInfo::exists(workspace + QStringLiteral("/renders/closing.mp4"))) << "no half-written preview is left";
}

// A render runs with no time-out: a caller that hangs up (its command cancelled or killed) takes
// it along, rather than leaving it to render on for no one.
TEST_F(EditorLocalAPITest, ACallerThatHangsUpDuringARenderEndsIt)
{
    startDefault();
    lengthenTheTitle(600);
    const QByteArray body = R"({"output_path": "renders/abandoned.mp4"})";
    {
        // The connection lives only in this block and its answer is never read. Leaving the block
        // destroys it, and that is the caller hanging up, timed by the wait for the exporter just
        // before.
        quorvel::testing::LoopbackConnection caller(api->port());
        ASSERT_TRUE(caller.send("POST /draft/render HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nX-Quorvel-Secret: "
                                + api->secret().toUtf8() + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body));
        ASSERT_TRUE(processEventsUntil([&] { return exporterRenders(QStringLiteral("abandoned.mp4")); }, quorvel::testing::startupWait()))
            << "the export runs";
    }
    EXPECT_TRUE(processEventsUntil([&] { return !exporterRenders(QStringLiteral("abandoned.mp4")); }, quorvel::testing::startupWait()))
        << "the export ends with its caller";
    // Clean-up may go on after the exporter has gone, so background work must settle before the
    // missing movie proves anything.
    ASSERT_TRUE(quorvel::testing::backgroundWorkSettled());
    EXPECT_FALSE(QFileInfo::exists(workspace + QStringLiteral("/renders/abandoned.mp4"))) << "no half-written preview is left";
}

// The editor's local API with an exporter that writes, in place of a movie, the CPU time its
// sandbox gives it, as the shell's ulimit reads it.
class EditorLocalAPIExporterLimitsTest : public EditorLocalAPITest {
protected:
    EditorLocalAPIExporterLimitsTest()
    {
        // The script treats its first argument as the output file and writes there what the shell
        // reports as its limit on processor time: a number of seconds, or the word unlimited. By
        // the time this body runs, both members below are set up.
        quorvel::testing::writeExecutable(exporter, "#!/bin/sh\nulimit -t > \"$1\"\n");
    }
    // Takes the base fixture's options and changes only the executable, so the route, its checks
    // and its sandbox are the ones the other render tests use.
    EditorLocalAPI::Options options(const QString &folder) const override
    {
        EditorLocalAPI::Options options = EditorLocalAPITest::options(folder);
        options.exportExecutable = exporter;
        return options;
    }

    // Must stay declared before the path below it: members are initialised in the order of
    // declaration, and the path is built from this folder.
    quorvel::testing::ScratchDir standIn;
    const QString exporter = standIn.filePath("bin/export_to_video_impl");
};

// A long draft renders for as long as its frames take: its exporter runs with no bound on its
// time, the processor time it spends on every core included.
TEST_F(EditorLocalAPIExporterLimitsTest, APreviewRenderRunsWithoutABoundOnItsTime)
{
    startDefault();
    const LoopbackHTTPAnswer rendered = post("/draft/render", {{"output_path", "renders/limits.mp4"}});
    ASSERT_EQ(rendered.status, 200) << rendered.body.toStdString();
    // The output holds the script's line in place of a movie, so the text tells directly which
    // limit the render process was under. Trimming removes the line end that the shell adds.
    EXPECT_EQ(quorvel::testing::fileText(workspace + QStringLiteral("/renders/limits.mp4")).trimmed(), QStringLiteral("unlimited"));
}

} // namespace
