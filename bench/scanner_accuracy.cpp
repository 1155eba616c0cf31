// Accuracy of the document outline detector on the synthetic photo set, and its memory over many frames.
// With image files (JPEG or PNG) on the command line, prints instead one JSON line per file with the
// outline found by the library's still-image path.
//
// Set VORLA_SCANNER_WORST=N to list the N worst photos of the set.

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "documents/scanner/rectangle_detection.h"
#include "tests/support/document_photo_generator.h"

namespace {

using vorla::Quadrilateral;
using vorla::testing::Corners;

// The outline in pixels with y down, the way photo sets give their truth.
std::optional<Quadrilateral> detectInPhoto(const vorla::platform::Image& image) {
  std::optional<Quadrilateral> found;
  vorla::detectRectangle(image, vorla::exifOrientation(image.orientation()),
                         [&](const std::optional<Quadrilateral>& quad) { found = quad; });
  if (!found) return std::nullopt;
  const double height = image.size().height * image.scale();
  return found->flippedVertically(height);
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

int measureFiles(int argc, char** argv) {
  int failures = 0;
  for (int i = 1; i < argc; ++i) {
    const auto image = vorla::platform::Image::load(argv[i]);
    std::string quad = "null";
    if (!image) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      ++failures;
    } else if (const auto found = detectInPhoto(*image)) {
      char text[256];
      std::snprintf(text, sizeof text, "[[%.2f, %.2f], [%.2f, %.2f], [%.2f, %.2f], [%.2f, %.2f]]",
                    found->topLeft.x, found->topLeft.y, found->topRight.x, found->topRight.y,
                    found->bottomRight.x, found->bottomRight.y, found->bottomLeft.x, found->bottomLeft.y);
      quad = text;
    }
    std::printf("{\"file\": %s, \"quad\": %s}\n", jsonString(argv[i]).c_str(), quad.c_str());
  }
  return failures == 0 ? 0 : 1;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Worst {
  double jaccard;
  std::string label;
};

std::string describe(int width, size_t index, const std::string& label) {
  char text[64];
  std::snprintf(text, sizeof text, "%d #%zu ", width, index);
  return text + label;
}

void measureSet(int width, int height, int withDocument, int withoutDocument, uint32_t seed,
                std::vector<Worst>& worst) {
  const auto set = vorla::testing::makeDocumentPhotoSet(width, height, withDocument, withoutDocument, seed);
  std::vector<double> jaccards, milliseconds;
  int found = 0, documents = 0, falsePositives = 0, blanks = 0;
  for (size_t i = 0; i < set.size(); ++i) {
    const auto& photo = set[i];
    const auto start = std::chrono::steady_clock::now();
    const auto quad = detectInPhoto(photo.image);
    milliseconds.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!photo.corners) {
      ++blanks;
      if (quad) {
        ++falsePositives;
        worst.push_back({-1, describe(width, i, photo.label + " (false positive)")});
      }
      continue;
    }
    ++documents;
    double jaccard = 0;
    if (quad) {
      ++found;
      jaccard = vorla::testing::quadJaccard(
          *photo.corners, Corners{quad->topLeft, quad->topRight, quad->bottomRight, quad->bottomLeft});
    }
    jaccards.push_back(jaccard);
    worst.push_back({jaccard, describe(width, i, photo.label)});
  }
  const double meanAll =
      std::accumulate(jaccards.begin(), jaccards.end(), 0.0) / std::max<size_t>(jaccards.size(), 1);
  std::vector<double> foundJaccards;
  for (double j : jaccards) {
    if (j > 0) foundJaccards.push_back(j);
  }
  const double meanFound = std::accumulate(foundJaccards.begin(), foundJaccards.end(), 0.0) /
                           std::max<size_t>(foundJaccards.size(), 1);
  std::printf(
      "%dx%d: %d photos with a document, %d without\n"
      "  found: %.1f %%   mean Jaccard (misses count 0): %.4f   mean Jaccard of found: %.4f   median: %.4f\n"
      "  false positives: %.1f %%   median detection time (still path, this machine): %.2f ms\n",
      width, height, documents, blanks, 100.0 * found / std::max(documents, 1), meanAll, meanFound,
      median(jaccards), 100.0 * falsePositives / std::max(blanks, 1), median(milliseconds));
}

long peakResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void measureMemory(int frames) {
  const auto set = vorla::testing::makeDocumentPhotoSet(640, 480, 16, 4, 777);
  std::vector<vorla::platform::PixelBuffer> buffers;
  for (const auto& photo : set) buffers.emplace_back(photo.image.storage());
  long afterWarmUp = 0;
  int detected = 0;
  for (int i = 0; i < frames; ++i) {
    vorla::detectRectangle(buffers[static_cast<size_t>(i) % buffers.size()],
                           [&](const std::optional<Quadrilateral>& quad) { detected += quad.has_value(); });
    if (i == 499) afterWarmUp = peakResidentKiB();
  }
  const long atEnd = peakResidentKiB();
  std::printf(
      "memory: peak resident %ld KiB after 500 frames, %ld KiB after %d frames: growth %ld KiB (%.3f KiB per "
      "1000 frames)\n",
      afterWarmUp, atEnd, frames, atEnd - afterWarmUp, (atEnd - afterWarmUp) * 1000.0 / (frames - 500));
  std::printf("  (%d of %d frames had an outline)\n", detected, frames);
}

}  // namespace

int main(int argc, char** argv) {
  cv::setNumThreads(1);  // figures are for one core
  if (argc > 1) return measureFiles(argc, argv);

  // First, while nothing else is held, so that the peak is the detector's own.
  measureMemory(10000);
  // Making the photo set allocates large canvases; keep freed memory for reuse rather than mapping fresh
  // pages each time, which is slow on virtualised machines.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);

  std::vector<Worst> worst;
  std::printf("Document outline detection on the synthetic photo set (fixed seeds)\n");
  measureSet(640, 480, 400, 150, 1, worst);
  measureSet(1920, 1080, 150, 50, 2, worst);
  if (const char* n = std::getenv("VORLA_SCANNER_WORST")) {
    std::sort(worst.begin(), worst.end(),
              [](const Worst& l, const Worst& r) { return l.jaccard < r.jaccard; });
    for (size_t i = 0; i < std::min<size_t>(worst.size(), std::strtoul(n, nullptr, 10)); ++i) {
      std::printf("  worst %.4f %s\n", worst[i].jaccard, worst[i].label.c_str());
    }
  }
  return 0;
}
