#pragma once

// A real face in the poses the liveness challenges ask for, made from one real portrait (the astronaut
// of python3-skimage's sample data): the head turned about its vertical axis, the eyes closed. The
// face's 68 landmarks are found with dlib; each is given a depth from a generic head, the head is
// turned in 3-D and the picture is warped triangle by triangle onto the turned landmarks, so that the
// features move as a turned head's do (the nose swings further than the eyes and the mouth).

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/image/image.h"

namespace vorla::testing {

inline const std::filesystem::path kSamplePicturesFolder = "/usr/lib/python3/dist-packages/skimage/data";

class FacePortraits {
 public:
  // Null when the portrait or dlib's landmark model is not installed, or no face is found in it.
  static std::optional<FacePortraits> astronaut();
  static std::optional<FacePortraits> fromImage(const platform::Image& portrait);

  // The portrait with the head turned by `yawDegrees` from facing the camera (positive: to the
  // person's own left) and, when asked, the eyes shut. Her own pose is taken out first, so 0 faces
  // the camera.
  platform::Image pose(double yawDegrees, bool eyesClosed = false) const;
  // The pose placed on a camera frame of width x height (the face about a third of its height).
  platform::Image frame(double yawDegrees, bool eyesClosed, int width, int height) const;

  // The yaw of the portrait as found, in degrees.
  double ownYawDegrees() const { return ownYawDegrees_; }

 private:
  struct Point {
    double x = 0;
    double y = 0;
  };
  FacePortraits() = default;

  platform::Image portrait_;
  std::vector<Point> landmarks_;  // 68, image pixels
  double ownYawDegrees_ = 0;
};

// A webcam's view (width x height, framesPerSecond) of the portrait doing what the liveness check
// asks, as a person does it: facing the camera, blinking twice, turning to her own left to 45 degrees
// and back, blinking twice again, then turning to her right and back (she smiles throughout). 5.7
// seconds: played in a loop, every pose comes round well within one step's countdown, even on a
// machine that plays it at half speed. Frames of one pose share their pixels.
std::vector<platform::Image> livenessClip(const FacePortraits& portraits, int width, int height,
                                          double framesPerSecond);

// Face-free pictures of the sample data (objects, animals, textures, scenery), for false faces.
std::vector<std::filesystem::path> faceFreeSamplePictures();

}  // namespace vorla::testing
