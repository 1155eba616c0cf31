/*
 * Registers the liveness scene in the library's storyboard, with a factory that builds a new
 * controller on each call.
 */
#include "liveness/liveness_scenes.h"

#include "liveness/liveness_check_view_controller.h"
#include "liveness/vorla_liveness_check.h"
#include "resources/scene_registry.h"

namespace vorla {

void registerLivenessScenes() {
  SceneRegistry::registerScene(kVorlaStoryboardName, VorlaLivenessCheck::kLivenessScene,
                               [] { return LivenessCheckViewController::make(); });
}

}  // namespace vorla
