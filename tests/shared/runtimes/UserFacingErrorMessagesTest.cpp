/*
 * Checks how raw error texts and thrown errors become messages fit for users, and how the original
 * text is written to the log. A category supplies the generic replacement, while errors already
 * written for users keep their own text. The launch arguments can switch the replacement off, so
 * the tests pass them in explicitly instead of depending on how the test program was started. The
 * remaining tests pin the wording of single errors and the length limit of the log line.
 */
#include "shared/runtimes/UserFacingErrorMessages.h"

#include "Quorvel/editor/project-view-model/ProjectViewModelErrors.h"
#include "Quorvel/editor/services/chat-store/ChatThreadOperationError.h"
#include "Quorvel/editor/store/state/AudioRecordingError.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

using namespace quorvel;

namespace {

const QStringList plainLaunch{QStringLiteral("Quorvel")};
// Differs from the plain launch only by the flag, so any change in a result comes from it.
const QStringList verboseLaunch{QStringLiteral("Quorvel"), QStringLiteral("--verbose-user-errors")};

TEST(UserFacingErrorMessages, CategoriesInDeclarationOrderWithTheirMessages)
{
    // The size is asserted before front and back are read, since both are undefined on an empty
    // container. A new category has to be counted here, and generic has to stay last.
    const auto &all = allUserFacingErrorCategories();
    ASSERT_EQ(all.size(), 16u);
    EXPECT_EQ(all.front(), UserFacingErrorCategory::project);
    EXPECT_EQ(all.back(), UserFacingErrorCategory::generic);
    EXPECT_EQ(userFacingErrorCategoryName(UserFacingErrorCategory::importFlow), QStringLiteral("importFlow"));
    EXPECT_EQ(genericMessage(UserFacingErrorCategory::captions), QStringLiteral("We couldn't load that video."));
    EXPECT_EQ(genericMessage(UserFacingErrorCategory::save), QStringLiteral("Save error: We couldn't save your project."));
    EXPECT_EQ(genericMessage(UserFacingErrorCategory::generic),
              QStringLiteral("Something went wrong. Please try again."));
}

TEST(UserFacingErrorMessages, RawTexts)
{
    // A text of whitespace alone is returned untouched, not trimmed and not replaced by the
    // generic message. The last case shows that the flag is matched as a whole:
    // "--verbose-user-errors=1" does not count, so "x" is still replaced.
    const struct {
        const char *name;
        QString raw;
        QStringList arguments;
        QString expected;
    } cases[] = {
        {"raw text replaced", QStringLiteral("  ENOENT: /tmp/x\n"), plainLaunch,
         genericMessage(UserFacingErrorCategory::render)},
        {"blank stays as it was", QStringLiteral(" \n\t "), plainLaunch, QStringLiteral(" \n\t ")},
        {"verbose shows the raw text", QStringLiteral("ENOENT"), verboseLaunch, QStringLiteral("ENOENT")},
        {"verbose shows even a blank text", QStringLiteral("  "), verboseLaunch, QStringLiteral("  ")},
        {"the flag must be a whole argument", QStringLiteral("x"), {QStringLiteral("--verbose-user-errors=1")},
         genericMessage(UserFacingErrorCategory::render)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(userFacingMessage(c.raw, UserFacingErrorCategory::render, c.arguments), c.expected);
    }
}

TEST(UserFacingErrorMessages, ErrorsWrittenForUsersPassUnchanged)
{
    // The type alone does not decide whether an error passes. ChatThreadOperationError passes for
    // a busy chat or the thread limit but not for threadNotFound, and CloudBackupIntegrationError
    // passes until its text carries a project id.
    const struct {
        const char *name;
        std::function<void()> raise;
        bool passes;
    } cases[] = {
        {"project action", [] { throw ProjectActionError(ProjectActionError::Case::missingDraftSnapshot); }, true},
        {"asset upload", [] { throw UserAssetUploadError(); }, true},
        {"audio recording", [] { throw AudioRecordingError(AudioRecordingError::Case::yamlSyncActive); }, true},
        {"cloud backup", [] { throw CloudBackupIntegrationError(CloudBackupIntegrationError::Case::projectUnavailable); },
         true},
        {"cloud backup with an id", [] { throw CloudBackupIntegrationError::invalidBackupProjectID(QStringLiteral("x1")); },
         false},
        {"chat busy", [] { throw ChatThreadOperationError::chatBusy(); }, true},
        {"thread limit", [] { throw ChatThreadOperationError::maxThreadLimitReached(8); }, true},
        {"thread not found", [] { throw ChatThreadOperationError::threadNotFound(QUuid::createUuid()); }, false},
        {"other error", [] { throw std::runtime_error("socket closed"); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.raise();
            // Reached only if raise returns without throwing. It ends the whole test, so later
            // cases would not run.
            FAIL();
        } catch (const std::exception &error) {
            // Catching by reference keeps the concrete error type, which a copy into
            // std::exception would lose.
            EXPECT_EQ(isAlreadyUserFacing(error), c.passes);
            const QString description = QString::fromUtf8(error.what());
            const QString shown = userFacingMessage(error, UserFacingErrorCategory::project, plainLaunch);
            // With a plain launch, "socket closed" gives the generic project message, while a busy
            // chat keeps its own description.
            EXPECT_EQ(shown, c.passes ? description : genericMessage(UserFacingErrorCategory::project));
            // With the verbose flag the description is shown in both groups, whether or not the
            // error passes.
            EXPECT_EQ(userFacingMessage(error, UserFacingErrorCategory::project, verboseLaunch), description);
        }
    }
}

TEST(UserFacingErrorMessages, EditorErrorTexts)
{
    EXPECT_EQ(ChatThreadOperationError::maxThreadLimitReached(8).description(),
              QStringLiteral("You can have up to 8 chat threads per project. Close an existing thread to create a new one."));
    // Given in lower case on purpose: the message is expected to show the id in upper case and
    // without braces.
    const QUuid thread(QStringLiteral("c1d234e9-74e6-baa6-2bf9-a76ae26c9be9"));
    EXPECT_EQ(ChatThreadOperationError::threadNotFound(thread).description(),
              QStringLiteral("Thread C1D234E9-74E6-BAA6-2BF9-A76AE26C9BE9 was not found in this project."));
    EXPECT_EQ(CloudBackupIntegrationError::invalidBackupProjectID(QStringLiteral("abc")).description(),
              QStringLiteral("Backup record has invalid project id: abc"));
    EXPECT_EQ(AudioRecordingError(AudioRecordingError::Case::alreadyRecording).description(),
              QStringLiteral("Audio recording is already in progress."));
}

TEST(UserFacingErrorMessages, SanitizeLogLine)
{
    EXPECT_EQ(userFacingSanitizeLogMessage(UserFacingErrorCategory::save, QStringLiteral("abc")),
              QStringLiteral("category=save original=\"abc\""));
    // Exactly at the limit of 240 characters, so the text is kept whole and no note is added.
    const QString exact(240, QLatin1Char('a'));
    EXPECT_EQ(userFacingSanitizeLogMessage(UserFacingErrorCategory::save, exact),
              QStringLiteral("category=save original=\"") + exact + QLatin1Char('"'));
    // One character over the limit: the first 240 are kept, the "b" is cut, and the note gives the
    // original length of 241. The note itself is not counted against the limit.
    const QString longer = exact + QLatin1Char('b');
    EXPECT_EQ(userFacingSanitizeLogMessage(UserFacingErrorCategory::copy, longer),
              QStringLiteral("category=copy original=\"") + exact
                  + QStringLiteral("…(truncated, original was 241 chars)\""));
    // Characters are counted as the user sees them: an accent joined to its letter is one.
    const QString accented = QString(239, QLatin1Char('a')) + QStringLiteral("e\u0301");
    EXPECT_EQ(userFacingSanitizeLogMessage(UserFacingErrorCategory::save, accented),
              QStringLiteral("category=save original=\"") + accented + QLatin1Char('"'));
}

} // namespace
