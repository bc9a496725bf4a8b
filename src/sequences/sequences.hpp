#pragma once

#include "errors/expected.hpp"
#include "records/artefact_paths.hpp"
#include "records/claim_request.hpp"
#include "records/outcome.hpp"
#include "sequences/run_lock.hpp"

namespace ondrel {

// Both take the run lock (run_lock.hpp) after the fixed name rules; the
// caller keeps it until their last line is logged.

// `config`: validates the request, then puts the claim's artefacts in place.
// Logs "Ok: ..." for the check that found the name free; its success is the
// run's last line.
[[nodiscard]] Expected<Success, Failure> run_config(const ClaimRequest& request, RunLock& run_lock);

// `remove`: checks the names, that the claim belongs to the user and the
// holder of the name, then deletes the claim's artefacts. Logs "Ok: ..." for
// the check of the holder; its success is the run's last line.
[[nodiscard]] Expected<Success, Failure> run_remove(const ClaimRequest& request, RunLock& run_lock);

// The last check before anything is deleted, with its "Ok: ..." text.
using HolderCheck = Expected<Success, Failure> (*)(const ClaimRequest& request);

// What remove does once the names, the run lock and the claim's owner have
// passed: looks at every artefact at paths (an empty one is left out) and,
// unless none of them is request's application's, asks before_deleting, then
// deletes those that are, never through a link, leaving another
// application's and the administrator's files. Succeeds with "Nothing to
// remove: ..." when nothing of the application's stands, without asking.
[[nodiscard]] Expected<Success, Failure> give_up_artefacts(const ArtefactPaths& paths, const ClaimRequest& request,
                                                           HolderCheck before_deleting);

}  // namespace ondrel
