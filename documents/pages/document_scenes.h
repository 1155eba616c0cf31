#pragma once

// The scenes of the library's document capture pages in its storyboard "Vorla".

namespace vorla {

inline constexpr const char* kNewCameraSceneIdentifier = "NewCameraViewController";
inline constexpr const char* kNewEditImageSceneIdentifier = "NewEditImageView";
inline constexpr const char* kReviewImageSceneIdentifier = "ReviewImageView";

// Registers (or registers again) the three scenes; safe from any thread. Each scene gives a new, empty
// page whose views are made when it loads.
void registerDocumentScenes();

}  // namespace vorla
