// Removing what a repository no longer needs: the one step that deletes published files, run
// by an operator (`vireon-guide gc`), never by a server.
//
// Kept: every object that the last `keep` published states name (following each state's
// "previous" from REPO/state.json), and those of every older state that was still the served
// one less than `grace` ago (servers switch a moment after they see a new state, and a download
// may have started from it), directly or through their manifests and package indexes; every
// object, state file and temporary file younger than `grace` (a publish in progress); the state
// files of the kept states. Everything else in objects/, states/ and tmp/ goes.
//
// Safe while servers and a front server serve the repository: nothing a kept state names is
// touched, and a file a download has open stays readable after it is unlinked. It takes the
// publish lock, so it never runs beside a publish, and it deletes nothing when any kept state,
// manifest or index cannot be read.
//
// Blocking; safe on any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>

#include "platform/runtime/result.h"
#include "server/repository.h"

namespace vireon {

struct GcOptions {
    std::size_t keep = 2;
    std::chrono::seconds grace{3600};
};

struct GcResult {
    std::size_t statesKept = 0;
    std::size_t objectsKept = 0;
    std::size_t objectsRemoved = 0;
    std::size_t filesRemoved = 0;
    std::uint64_t bytesFreed = 0;
};

Result<GcResult> CollectGarbage(const Repository& repository, GcOptions options);

}  // namespace vireon
