#pragma once

#include <string>

namespace vorla::examples {

// `--camera /dev/video0` (or a video file): the liveness check runs on that camera with the real
// face detector (dlib), the real speech recogniser (pocketsphinx) and the microphone (ALSA, when
// there is one), and a real person in front of it. False, with a message, when the camera does not open.
bool useRealEngines(const std::string& camera);
// Whether useRealEngines() succeeded: the liveness demo then leaves the engines as they are.
bool realEnginesInUse();
// Whether the real engines found a microphone to hear the spoken code with.
bool microphoneInUse();

}  // namespace vorla::examples
