/*
 * Maps each detection kind to its name as spelled in code, for logs such as the step list the
 * challenge sequence prints.
 */
#include "liveness/detection_options.h"

namespace vorla {

std::string_view toString(DetectionOptions option) {
  switch (option) {
    case DetectionOptions::blink:
      return "blink";
    case DetectionOptions::lookRight:
      return "lookRight";
    case DetectionOptions::lookLeft:
      return "lookLeft";
    case DetectionOptions::singleFaceDetect:
      return "singleFaceDetect";
    case DetectionOptions::smile:
      return "smile";
    case DetectionOptions::speechRecognition:
      return "speechRecognition";
  }
  // Reached only by a value outside the enumerators.
  return "unknown";
}

}  // namespace vorla
