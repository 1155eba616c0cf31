#pragma once

namespace vorla {

// Registers the liveness screen's scene in the library's storyboard. Safe to call more than once.
void registerLivenessScenes();

}  // namespace vorla
