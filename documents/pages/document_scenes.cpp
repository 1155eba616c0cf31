/*
 * Binds each of the three document capture page types to its scene identifier under the library's
 * storyboard name.
 */
#include "documents/pages/document_scenes.h"

#include "documents/pages/edit_image_ui_view_controller.h"
#include "documents/pages/new_camera_view_controller.h"
#include "documents/pages/review_image_view_controller.h"
#include "resources/scene_registry.h"

namespace vorla {

void registerDocumentScenes() {
  SceneRegistry::registerPage<NewCameraViewController>(kVorlaStoryboardName, kNewCameraSceneIdentifier);
  SceneRegistry::registerPage<EditImageUIViewController>(kVorlaStoryboardName, kNewEditImageSceneIdentifier);
  SceneRegistry::registerPage<ReviewImageViewController>(kVorlaStoryboardName, kReviewImageSceneIdentifier);
}

}  // namespace vorla
