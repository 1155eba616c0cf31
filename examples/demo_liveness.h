#pragma once

#include <functional>

namespace vorla::examples {

// The liveness part of the demo journey, headless: the liveness screen runs on a generated camera
// picture, a scripted user answers the face detector and reads the spoken code to the scripted
// recogniser; then the photo is uploaded, reported and matched against the document's front page.
// Each step is printed and each new state of the screen is written as a PNG. `next(ok)` runs on
// the main queue once it is over. Returns false (and does nothing) after the first call.
bool runLivenessOnce(std::function<void(bool ok)> next);

}  // namespace vorla::examples
