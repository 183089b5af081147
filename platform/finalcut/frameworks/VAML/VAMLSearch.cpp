// The search context of the stand-in VAML framework, under its run-time class names: loads a
// visual or transcript index and answers lexical queries with scored results.

#include "platform/finalcut/MediaSearchIndex.h"
#include "platform/objc/Foundation.h"

#include <iterator>
#include <optional>

using namespace quorvel;
using namespace quorvel::objc;

namespace {

// Holds one index of each kind. They are loaded and searched independently, so a visual query
// works with no transcript index and the other way round; an empty optional means that none is
// loaded.
struct SearchContext final : Object {
    using Object::Object;
    std::optional<MediaSearchIndex> visual;
    std::optional<MediaSearchIndex> transcript;
};

struct SearchResult final : Object {
    using Object::Object;
    MediaSearchHit hit;
};

Object *allocateContext(const ClassInfo *cls) { return new SearchContext(cls); }
// Results come into being only through query, which constructs them directly; the class's
// allocator gives null.
Object *noAllocation(const ClassInfo *) { return nullptr; }

// Load statuses: 0 loaded, 1 the files could not be read as an index of that kind.
long load(std::optional<MediaSearchIndex> &slot, Object *index, Object *lookup, MediaSearchIndex::Kind kind)
{
    // The slot is overwritten whatever the outcome. A failed load therefore also drops an index
    // loaded earlier, and later queries of that kind answer status 1.
    slot = MediaSearchIndex::load(QString::fromStdString(stringValue(index)), QString::fromStdString(stringValue(lookup)), kind);
    return slot ? 0 : 1;
}

// Query statuses: 0 searched, 1 no index of that kind is loaded (the results are then empty).
Object *query(const std::optional<MediaSearchIndex> &index, Object *text, long *status);

} // namespace

// The classes declare their methods so that run-time listings show them.
namespace {
// Each type string gives the result, the size of the arguments, then each argument with its
// offset. In "q36@0:8@16@24B32" a 64-bit integer is returned, self is at 0, the selector at 8, two
// objects at 16 and 24, and a bool at 32. The strings are written by hand, so they must follow any
// change to the method definitions below.
const MethodInfo contextMethods[] = {
    {"init", "@16@0:8", false},
    {"loadVisualSearchIndexWithIndexFilePath:lookupFilePath:useCalibrationModel:", "q36@0:8@16@24B32", false},
    {"loadTranscriptionSearchIndexWithIndexFilePath:lookupFilePath:useCalibrationModel:", "q36@0:8@16@24B32", false},
    {"visualSearchWithQueryText:status:", "@32@0:8@16^q24", false},
    {"transcriptionSearchWithQueryText:status:", "@32@0:8@16^q24", false},
};
const MethodInfo resultMethods[] = {
    {"assetID", "@16@0:8", false}, {"displayName", "@16@0:8", false}, {"distance", "f16@0:8", false},
    {"timeRange", "{CMTimeRange={CMTime=qiIq}{CMTime=qiIq}}16@0:8", false}, {"text", "@16@0:8", false},
};
} // namespace
// The name is in Swift's mangled form, where each part follows its length: 4 for VAML, 17 for
// VAMLSearchContext. A renamed class needs a new number as well.
QUORVEL_OBJC_EXPORT const ClassInfo _OBJC_CLASS__TtC4VAML17VAMLSearchContext = {
    "_TtC4VAML17VAMLSearchContext", "NSObject", nullptr, 0, contextMethods, std::size(contextMethods), allocateContext};
QUORVEL_OBJC_EXPORT const ClassInfo _OBJC_CLASS__TtC4VAML21VAMLSearchQueryResult = {
    "_TtC4VAML21VAMLSearchQueryResult", "NSObject", nullptr, 0, resultMethods, std::size(resultMethods), noAllocation};

namespace {

// Shared by both search messages. It is defined after the class objects because each result is
// built with the result class.
Object *query(const std::optional<MediaSearchIndex> &index, Object *text, long *status)
{
    auto *results = Array::make();
    // The status pointer is optional. Without it, a missing index and a search with no hits look
    // the same: an empty array, not null.
    if (status)
        *status = index ? 0 : 1;
    if (!index)
        return results;
    // Results keep the order in which the index returns its hits; nothing is sorted or cut off
    // here.
    for (const auto &hit : index->search(QString::fromStdString(stringValue(text)))) {
        auto *result = autoreleased(new SearchResult(&_OBJC_CLASS__TtC4VAML21VAMLSearchQueryResult));
        // The hit is copied into the result, so a result stays valid after the list from the
        // search is gone or another index is loaded.
        result->hit = hit;
        results->append(result);
    }
    return results;
}

// Both helpers cast without a check, which holds as long as the methods below are sent to objects
// of their own class.
SearchContext *context(Object *self) { return static_cast<SearchContext *>(self); }
const MediaSearchHit &hit(Object *self) { return static_cast<SearchResult *>(self)->hit; }

} // namespace

QUORVEL_OBJC_METHOD(Object *, _TtC4VAML17VAMLSearchContext, init) { return self; }
QUORVEL_OBJC_METHOD(long, _TtC4VAML17VAMLSearchContext, loadVisualSearchIndexWithIndexFilePath_lookupFilePath_useCalibrationModel_,
                    Object *index, Object *lookup, bool)
{
    return load(context(self)->visual, index, lookup, MediaSearchIndex::Kind::visual);
}
QUORVEL_OBJC_METHOD(long, _TtC4VAML17VAMLSearchContext,
                    loadTranscriptionSearchIndexWithIndexFilePath_lookupFilePath_useCalibrationModel_, Object *index,
                    Object *lookup, bool)
{
    return load(context(self)->transcript, index, lookup, MediaSearchIndex::Kind::transcript);
}
QUORVEL_OBJC_METHOD(Object *, _TtC4VAML17VAMLSearchContext, visualSearchWithQueryText_status_, Object *text, long *status)
{
    return query(context(self)->visual, text, status);
}
QUORVEL_OBJC_METHOD(Object *, _TtC4VAML17VAMLSearchContext, transcriptionSearchWithQueryText_status_, Object *text, long *status)
{
    return query(context(self)->transcript, text, status);
}

QUORVEL_OBJC_METHOD(Object *, _TtC4VAML21VAMLSearchQueryResult, assetID) { return String::make(hit(self).entry.assetID.toStdString()); }
QUORVEL_OBJC_METHOD(Object *, _TtC4VAML21VAMLSearchQueryResult, displayName) { return String::make(hit(self).displayName.toStdString()); }
QUORVEL_OBJC_METHOD(float, _TtC4VAML21VAMLSearchQueryResult, distance) { return hit(self).distance; }
QUORVEL_OBJC_METHOD(MediaTimeRange, _TtC4VAML21VAMLSearchQueryResult, timeRange)
{
    // The second value is a duration, not an end time: an entry that starts at 12 s and lasts 3 s
    // gives {12 s, 3 s} and covers 12 to 15 s.
    return {mediaTimeFromSeconds(hit(self).entry.startSeconds), mediaTimeFromSeconds(hit(self).entry.durationSeconds)};
}
QUORVEL_OBJC_METHOD(Object *, _TtC4VAML21VAMLSearchQueryResult, text) { return String::make(hit(self).entry.text.toStdString()); }

QUORVEL_OBJC_IMAGE(VAML)
