#pragma once

#include <string_view>

namespace vorla {

// The liveness challenge kinds a host can ask for.
enum class DetectionOptions { blink, lookRight, lookLeft, singleFaceDetect, smile, speechRecognition };

// The kind's name as written in code, e.g. "lookLeft".
std::string_view toString(DetectionOptions option);

}  // namespace vorla
