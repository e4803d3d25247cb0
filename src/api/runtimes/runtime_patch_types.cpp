/*
 * Maps the JSON of a project's runtime patch state, with its patch references and its pin, to the
 * C++ records. The state nests the two smaller records, using one PatchRef mapping for both the
 * running and the newest patch.
 */
#include "api/runtimes/runtime_patch_types.hpp"

#include "util/json.hpp"

namespace zelk::api {

// Available, State and Deployed lack OmitEmpty on purpose: false or an empty state is information
// in itself, while a missing level, pin or deadline simply means there is none.
ZELK_RECORD_DEFINE(PatchRef, F("id", &PatchRef::ID, OmitEmpty), F("tag", &PatchRef::Tag, OmitEmpty),
                   F("level", &PatchRef::Level, OmitEmpty),
                   F("digest", &PatchRef::Digest, OmitEmpty),
                   F("published_at", &PatchRef::PublishedAt, OmitEmpty))
ZELK_RECORD_DEFINE(PatchPin, F("id", &PatchPin::ID, OmitEmpty), F("tag", &PatchPin::Tag, OmitEmpty),
                   F("digest", &PatchPin::Digest, OmitEmpty), F("available", &PatchPin::Available),
                   F("by", &PatchPin::By, OmitEmpty))
ZELK_RECORD_DEFINE(RuntimePatchState, F("state", &RuntimePatchState::State),
                   F("level", &RuntimePatchState::Level, OmitEmpty),
                   F("deadline_at", &RuntimePatchState::DeadlineAt, OmitEmpty),
                   F("deployed", &RuntimePatchState::Deployed),
                   F("current", &RuntimePatchState::Current, OmitEmpty),
                   F("latest", &RuntimePatchState::Latest, OmitEmpty),
                   F("pending", &RuntimePatchState::Pending, OmitEmpty),
                   F("pin", &RuntimePatchState::Pin, OmitEmpty))

}  // namespace zelk::api
