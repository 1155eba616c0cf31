#pragma once

// A short video of a document on a desk, for running the scanner end to end on a real file.

#include <filesystem>
#include <vector>

#include "platform/image/image.h"
#include "tests/support/document_photo_generator.h"

namespace vorla::testing {

struct DocumentVideo {
  Corners corners;       // where the page finally lies, pixels, y down
  platform::Image page;  // the page itself, flat, as the generator prints it
  std::vector<platform::Image> frames;
};

// `movingFrames` frames of the page sliding into place, then `stillFrames` of it lying still, on a plain
// desk of width x height. The same seed gives the same video.
DocumentVideo makeDocumentVideo(int width, int height, int movingFrames, int stillFrames, uint32_t seed);

// Writes the frames as a Motion-JPEG AVI file; false when it cannot be written.
bool writeVideo(const std::filesystem::path& file, const std::vector<platform::Image>& frames,
                double framesPerSecond);

}  // namespace vorla::testing
