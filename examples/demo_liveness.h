#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "liveness/detection_options.h"

namespace vorla::examples {

// The liveness part of the demo journey, headless: the liveness screen runs on a generated camera
// picture, a scripted user answers the face detector and reads the spoken code to the scripted
// recogniser; then the photo is uploaded, reported and matched against the document's front page.
// Each step is printed and each new state of the screen is written as a PNG. `next(ok)` runs on
// the main queue once it is over. Returns false (and does nothing) after the first call.
bool runLivenessOnce(std::function<void(bool ok)> next);

// The host's challenges, in its order (`--liveness blink,lookLeft`); none when a name is unknown.
std::optional<std::vector<DetectionOptions>> parseLivenessChallenges(const std::string& list);
void setLivenessChallenges(std::vector<DetectionOptions> challenges);
// How long the liveness part may take: enough for a few attempts at every challenge's countdown.
double livenessTimeLimitSeconds();

}  // namespace vorla::examples
