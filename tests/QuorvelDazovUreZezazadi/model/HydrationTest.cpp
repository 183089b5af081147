/*
 * Drives the model's view state from broker replies: full views fetched by requestView and
 * reloadView, workspace sections, and patches. Requests are either scripted, so that they finish
 * inside runTask, or held, so that a test can change the model before answering. The held cases
 * pin down which replies may still be applied: a successful view must match the current workspace
 * and be no older than the one shown, whereas a failure is reported regardless. Workspace sections
 * and patches are applied directly, without a broker call.
 */
#include "PanelModelTestSupport.h"

namespace quorvel::testing {
namespace {

using Recipe = FCPView::Prep::Recipe;

// Builds a preparation with a new random id on each call, so two preparations with the same values
// still differ by id. blocksChat defaults to false and is switched on where settling is tested.
FCPView::Prep prep(Recipe recipe, const QString &status, qint64 analyzed, qint64 total, bool blocksChat = false)
{
    return {QUuid::createUuid(), 1, status, analyzed, total, blocksChat, recipe};
}

// Both bundles share the file name "Show.fcpbundle" in different folders, so their display names
// collide and only the path tells them apart. The second has no modification time.
FCPView::Libraries twoLibraries()
{
    return {{{QStringLiteral("/a/Show.fcpbundle"), 2, 10.5}, {QStringLiteral("/b/Show.fcpbundle"), 1, std::nullopt}},
            false,
            QStringLiteral("/a/Show.fcpbundle")};
}

// Starts a view request of the workspace shown (the broker holds it); `done` turns true when
// the request has ended.
void startViewRequest(QuorvelDazovUreZezazadiModel &model, bool &done)
{
    // The pointers are parameters rather than captures because a coroutine copies its parameters
    // into its frame, while captures live in the lambda object, a temporary that is gone once this
    // statement ends. The task runs up to its first suspension here and carries on after its
    // handle is dropped, so `model` and `done` must outlive it.
    [](QuorvelDazovUreZezazadiModel *m, bool *flag) -> QCoro::Task<> {
        QCoro::Task<> request = m->requestView();
        co_await std::move(request);
        *flag = true;
    }(&model, &done);
}

TEST_F(PanelModelTest, ViewRequestNeedsAWorkspaceAndSendsItsPathUntrimmed)
{
    // No workspace path is set yet, so the request ends without reaching the broker.
    runTask(model->requestView());
    EXPECT_TRUE(broker->calls().isEmpty());

    FCPIntentReply reply;
    reply.success = true;
    reply.view = emptyView();
    reply.view->libraries = twoLibraries();
    broker->script(QStringLiteral("viewRequest"), reply);
    // Two spaces count as a workspace here, unlike the paths given to selectLibrary, and they are
    // sent as they stand.
    model->setActiveWorkspacePath(QStringLiteral("  "));
    runTask(model->requestView());

    ASSERT_EQ(broker->calls().size(), 1);
    const auto &call = broker->calls().first();
    const auto &request = std::get<FCPIntent::ViewRequest>(call.envelope.intent.value).value;
    EXPECT_EQ(request.workspacePath, QStringLiteral("  "));
    EXPECT_FALSE(request.libraryPath);
    EXPECT_FALSE(request.threadID);
    // The token must be absent both from the envelope and from the serialized request, so an empty
    // or null entry in the data would fail the second check.
    EXPECT_FALSE(call.envelope.accessToken);
    EXPECT_FALSE(call.requestData.contains("accessToken"));
    // Thirty seconds in nanoseconds.
    EXPECT_EQ(call.timeoutNanoseconds, 30'000'000'000ULL);
    EXPECT_TRUE(model->hasHydratedFirstView());
    EXPECT_TRUE(model->discoveredLibraries().isEmpty()); // a full view's libraries are not applied
}

TEST_F(PanelModelTest, FailedViewRequestNotesItAndEndsALibrarySwitch)
{
    model->setActiveWorkspacePath(QStringLiteral("/w"));
    // Starts a library switch, which raises the refreshing flag. The failing request below has to
    // lower it, or the panel would go on waiting for assets.
    model->selectLibrary(QStringLiteral("/L.fcpbundle"));
    broker->script(QStringLiteral("viewRequest"), FakePanelBroker::refusal(QStringLiteral("no workspace")));
    runTask(model->requestView());
    EXPECT_EQ(model->lastActionNote(), QStringLiteral("viewRequest failed: no workspace"));
    EXPECT_FALSE(model->isRefreshingAssetAnalysis());
    EXPECT_FALSE(model->hasHydratedFirstView());

    // A reply that reports success but carries no view is treated as a decoding failure, so the
    // user sees a note instead of a silent no-op.
    broker->script(QStringLiteral("viewRequest"), FakePanelBroker::success()); // success without a view
    runTask(model->requestView());
    EXPECT_EQ(model->lastActionNote(), QStringLiteral("viewRequest failed: Final Cut broker reply could not be decoded: "
                                                      "viewRequest reply carried no full FCPView."));
}

TEST_F(PanelModelTest, AViewOfAWorkspaceThePanelHasLeftIsDropped)
{
    // Holding the call keeps the request open while the workspace changes beneath it.
    broker->hold(QStringLiteral("viewRequest"));
    model->setActiveWorkspacePath(QStringLiteral("/w/old"));
    bool done = false;
    startViewRequest(*model, done);
    model->setActiveWorkspacePath(QStringLiteral("/w/new"));

    FCPView view = emptyView();
    view.settings.libraryPath = QStringLiteral("/old/Library.fcpbundle");
    FCPIntentReply reply;
    reply.success = true;
    reply.view = view;
    // The reply itself is valid. It is dropped because the request was made for /w/old while the
    // panel now shows /w/new, so neither the library path nor the hydrated flag may change.
    broker->answer(0, reply);
    ASSERT_TRUE(settle([&] { return done; }));
    EXPECT_TRUE(model->committedLibraryPath().isEmpty());
    EXPECT_FALSE(model->hasHydratedFirstView());
}

// Two refreshes side by side whose replies come back the other way round: the newer view stays.
TEST_F(PanelModelTest, AViewOlderThanTheOneShownIsDropped)
{
    broker->hold(QStringLiteral("viewRequest"));
    model->setActiveWorkspacePath(QStringLiteral("/w"));
    int done = 0;
    // Counts finished reloads instead of setting a flag, so the test can wait for each of the two
    // in turn.
    const auto request = [](Model *m, int *count) -> QCoro::Task<> {
        QCoro::Task<> reload = m->reloadView();
        co_await std::move(reload);
        ++*count;
    };
    // Both reloads start before either is answered. The second is not merged into the first, hence
    // two calls at the broker.
    request(model.get(), &done);
    request(model.get(), &done);
    ASSERT_EQ(broker->calls(QStringLiteral("viewRequest")).size(), 2);

    const auto replyNaming = [](const QString &library) {
        FCPView view = emptyView();
        view.settings.libraryPath = library;
        FCPIntentReply reply;
        reply.success = true;
        reply.view = view;
        return reply;
    };
    // The later request is answered first and its view is shown. When the earlier request's reply
    // arrives afterwards it completes its task, so done reaches 2, but the path stays at
    // /new/Library.fcpbundle.
    broker->answer(1, replyNaming(QStringLiteral("/new/Library.fcpbundle")));
    ASSERT_TRUE(settle([&] { return done == 1; }));
    EXPECT_EQ(model->committedLibraryPath(), QStringLiteral("/new/Library.fcpbundle"));
    broker->answer(0, replyNaming(QStringLiteral("/old/Library.fcpbundle")));
    ASSERT_TRUE(settle([&] { return done == 2; }));
    EXPECT_EQ(model->committedLibraryPath(), QStringLiteral("/new/Library.fcpbundle"));
}

// A view request that fails after the panel moved to another workspace still says so and still
// ends the wait of the library switch.
TEST_F(PanelModelTest, AViewRequestThatFailsAfterTheWorkspaceChangedNotesItAndEndsALibrarySwitch)
{
    broker->hold(QStringLiteral("viewRequest"));
    model->setActiveWorkspacePath(QStringLiteral("/w/old"));
    bool done = false;
    startViewRequest(*model, done);
    model->selectLibrary(QStringLiteral("/L.fcpbundle"));
    model->setActiveWorkspacePath(QStringLiteral("/w/new"));
    // Changing the workspace must not end the switch by itself; otherwise the last check would
    // pass without the failure having done anything.
    ASSERT_TRUE(model->isRefreshingAssetAnalysis());

    broker->answer(0, FakePanelBroker::refusal(QStringLiteral("no workspace")));
    ASSERT_TRUE(settle([&] { return done; }));
    EXPECT_EQ(model->lastActionNote(), QStringLiteral("viewRequest failed: no workspace"));
    EXPECT_FALSE(model->isRefreshingAssetAnalysis());
}

// A preparation sets the active flag for each recipe tried, but only refresh and analyze raise a
// flag of their own: discovering and analyzing.
TEST_F(PanelModelTest, WorkspaceSectionDrivesThePreparationFlags)
{
    struct Case {
        const char *name;
        std::optional<FCPView::Prep> prep;
        bool prepActive, discovering, analyzing;
        QString status;
        qint64 analyzed, total;
    };
    // For refresh, the trimmed status and the counts 1 of 4 replace the old values. Analyze with a
    // blank status and a total of 0 keeps 3 of 10, so its 9 analyzed is not taken, and the text is
    // built from the kept counts. Turn dispatch and binding resync leave the asset text and counts
    // alone, although they send 5 of 5.
    const Case cases[] = {
        {"no prep with counts", std::nullopt, false, false, false, QStringLiteral("3/10 analyzed"), 3, 10},
        {"refresh", prep(Recipe::refresh, QStringLiteral(" Scanning "), 1, 4), true, true, false,
         QStringLiteral("Scanning"), 1, 4},
        {"analyze blank status, no total", prep(Recipe::analyze, QStringLiteral("   "), 9, 0), true, false, true,
         QStringLiteral("3/10 analyzed"), 3, 10},
        {"turn dispatch", prep(Recipe::turnDispatch, QStringLiteral("Exporting"), 5, 5), true, false, false,
         QStringLiteral("3/10 analyzed"), 3, 10},
        {"binding resync", prep(Recipe::bindingResync, QStringLiteral("Sync"), 5, 5), true, false, false,
         QStringLiteral("3/10 analyzed"), 3, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Counts and text are reset for each case, since the refresh case overwrites them and
        // would otherwise leak into the next.
        model->setAssetAnalyzedCount(3);
        model->setAssetTotalCount(10);
        model->setAssetAnalysisStatusText(QStringLiteral("3/10 analyzed"));
        model->applyWorkspace({QStringLiteral("summary"), true, c.prep});
        EXPECT_EQ(model->isPrepActive(), c.prepActive);
        EXPECT_EQ(model->isDiscoveringAssets(), c.discovering);
        EXPECT_EQ(model->isAnalyzingAssets(), c.analyzing);
        EXPECT_EQ(model->assetAnalysisStatusText(), c.status);
        EXPECT_EQ(model->assetAnalyzedCount(), c.analyzed);
        EXPECT_EQ(model->assetTotalCount(), c.total);
        if (c.prep) {
            EXPECT_EQ(model->workspaceSettlingStatusText(), c.prep->statusText); // as sent, even blank
        }
    }
    // Without a positive total there is no fraction to show, so zero and a negative total both
    // read "Assets pending".
    for (const qint64 total : {qint64(0), qint64(-2)}) {
        model->setAssetTotalCount(total);
        model->applyWorkspace({QString(), true, std::nullopt});
        EXPECT_EQ(model->assetAnalysisStatusText(), QStringLiteral("Assets pending")) << total;
    }
    // Here blocksChat is true, and the workspace reports that it is settling even with an empty
    // status and no counts.
    model->applyWorkspace({QString(), true, prep(Recipe::turnDispatch, QString(), 0, 0, true)});
    EXPECT_TRUE(model->isWorkspaceSettling());
}

TEST_F(PanelModelTest, PatchesApplyOnlyTheirSectionsAndTheirLibraries)
{
    FieldRecorder spy(model.get());
    FCPViewPatch patch;
    patch.libraries = twoLibraries();
    patch.libraries->isLoading = true;
    model->applyPatch(patch);
    // Libraries in a patch are applied, in contrast to those in a full view. Order is kept, and
    // both names come out as "Show" because the folder is not part of the name.
    ASSERT_EQ(model->discoveredLibraries().size(), 2);
    EXPECT_EQ(model->discoveredLibraries()[0].displayName, QStringLiteral("Show"));
    EXPECT_EQ(model->discoveredLibraries()[1].displayName, QStringLiteral("Show"));
    EXPECT_EQ(model->discoveredLibraries()[0].modifiedAt, 10.5);
    EXPECT_TRUE(model->isLoadingLibraries());

    spy.clear();
    // Applying equal content again must be silent, so observers of fieldChanged are not made to
    // redraw for nothing.
    model->applyPatch(patch);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(model->hasHydratedFirstView()); // a patch never hydrates
}

} // namespace
} // namespace quorvel::testing
