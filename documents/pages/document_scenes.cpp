#include "documents/pages/document_scenes.h"

#include "documents/pages/edit_image_ui_view_controller.h"
#include "documents/pages/new_camera_view_controller.h"
#include "documents/pages/review_image_view_controller.h"
#include "resources/scene_registry.h"

namespace vorla {

void registerDocumentScenes() {
  SceneRegistry::registerScene(kVorlaStoryboardName, kNewCameraSceneIdentifier,
                               [] { return std::make_shared<NewCameraViewController>(); });
  SceneRegistry::registerScene(kVorlaStoryboardName, kNewEditImageSceneIdentifier,
                               [] { return std::make_shared<EditImageUIViewController>(); });
  SceneRegistry::registerScene(kVorlaStoryboardName, kReviewImageSceneIdentifier,
                               [] { return std::make_shared<ReviewImageViewController>(); });
}

}  // namespace vorla
