/*
 * Builds errors of several types, passes them to userFacingMessage in the project category, and
 * compares the result with either the error's own text or the generic project message. Every row
 * makes its error through a factory, and the loop hands it on as a std::exception reference, so
 * the outcome has to come from the object's dynamic type and state. Each row also checks
 * isAlreadyUserFacing, which keeps that predicate and the final message in agreement.
 */
#include "Quorvel/editor/project-view-model/ImageAssetVideoConversionCoordinator.h"
#include "Quorvel/editor/project-view-model/ProjectViewModelCloud.h"
#include "Quorvel/editor/project-view-model/ProjectViewModelErrors.h"
#include "Quorvel/editor/services/asset-ingest/UserPhotoLibraryService.h"
#include "Quorvel/editor/services/cloudsync/CloudProjectSyncService.h"
#include "Quorvel/editor/services/cloudsync/CloudProjectWorkspaceLinkService.h"
#include "Quorvel/editor/services/cloudsync/CloudSyncError.h"
#include "shared/runtimes/UserFacingErrorMessages.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace quorvel {
namespace {

// Compared as a whole string, so a change to the generic project wording has to be made here as
// well.
const QString projectGeneric = QStringLiteral("Project error: Something went wrong. Please try again.");

// What the "Project Error" alert says for an error of a project or cloud operation: only the
// project actions, the upload refusal and the backup refusals speak for themselves; the sync
// engine's texts (lakectl's own output, raw HTTP bodies) and every other error give way to the
// generic message.
TEST(ProjectErrorAlertText, OnlyErrorsWrittenForUsersShowTheirOwnText)
{
    struct Case {
        const char *name;
        // Returns a pointer to the base because a std::exception returned by value would be sliced
        // and lose the type under test. The virtual destructor of std::exception makes deletion
        // through this pointer correct.
        std::function<std::unique_ptr<std::exception>()> make;
        bool ownText;
    };
    using ConversionError = ImageAssetVideoConversionCoordinator::ConversionError;
    using PhotoServiceError = UserPhotoLibraryService::ServiceError;
    // The type alone does not settle the result: CloudBackupIntegrationError appears twice, with
    // false for an invalid backup project id and true for operationAlreadyInProgress. A sync
    // refusal with the same case name, from CloudProjectSyncIntegrationError, is expected to give
    // the generic text.
    const Case cases[] = {
        {"a failed lakectl run",
         [] {
             return std::make_unique<CloudSyncError>(CloudSyncError::runtime(
                 QStringLiteral("failed to commit (lakectl exit 1): Error: 500 Internal Server Error request_id=ab12")));
         },
         false},
        {"a backend body in a sync operation",
         [] {
             return std::make_unique<CloudProjectSyncService::CloudProjectSyncError>(
                 CloudProjectSyncService::CloudProjectSyncError::operationFailed(QStringLiteral("HTTP 502: <html>bad gateway</html>")));
         },
         false},
        {"an empty cloud link value",
         [] {
             return std::make_unique<CloudProjectWorkspaceLinkService::LinkWriteError>(
                 CloudProjectWorkspaceLinkService::LinkWriteError::emptyValue(QStringLiteral(".cloud_branch")));
         },
         false},
        {"a photo library refusal",
         [] { return std::make_unique<PhotoServiceError>(PhotoServiceError::unauthorized(PhotoAuthorizationStatus::denied)); },
         false},
        {"a sync refused by the view model",
         [] {
             return std::make_unique<CloudProjectSyncIntegrationError>(
                 CloudProjectSyncIntegrationError::Case::operationAlreadyInProgress);
         },
         false},
        {"an image conversion refusal",
         [] { return std::make_unique<ConversionError>(ConversionError::Case::conversionAlreadyInFlight); },
         false},
        {"a backup id that names the project",
         [] { return std::make_unique<CloudBackupIntegrationError>(CloudBackupIntegrationError::invalidBackupProjectID(QStringLiteral("x-1"))); },
         false},
        {"a project action", [] { return std::make_unique<ProjectActionError>(ProjectActionError::Case::missingProject); }, true},
        {"a second upload", [] { return std::make_unique<UserAssetUploadError>(); }, true},
        {"a backup already running",
         [] { return std::make_unique<CloudBackupIntegrationError>(CloudBackupIntegrationError::Case::operationAlreadyInProgress); },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<std::exception> error = c.make();
        const QString shown = userFacingMessage(*error, UserFacingErrorCategory::project, {});
        EXPECT_EQ(isAlreadyUserFacing(*error), c.ownText);
        // The error's text is read as UTF-8 while the unique_ptr still owns the error, since
        // what() points into it.
        EXPECT_EQ(shown, c.ownText ? QString::fromUtf8(error->what()) : projectGeneric) << shown.toStdString();
    }
}

} // namespace
} // namespace quorvel
