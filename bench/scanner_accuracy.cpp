// Accuracy of the document outline detector on the synthetic photo sets and on the real photos beside the
// repository (../shared/photos, with their truth.json), and its memory over many frames. With image files
// (JPEG or PNG) on the command line, prints instead one JSON line per file with the outline found by the
// library's still-image path.
//
// Set VORLA_SCANNER_WORST=N to list the N worst photos of the sets; VORLA_SCANNER_ONLY=word to measure only
// the parts whose title holds the word (memory, plain, photo-like, cards, held, 640, 1920, 12mp, real);
// VORLA_SCANNER_DUMP=folder to write each photo with a Jaccard index below 0.95, or a false outline, as a PNG
// with the truth in green and the outline found in red. VORLA_PHOTOS_DIR names another folder of real photos;
// VORLA_SCANNER_THREADS the number of threads measuring a set (3 by default; the figures do not change).

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numeric>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <thread>
#include <vector>

#include "documents/scanner/rectangle_detection.h"
#include "platform/image/image_cv.h"
#include "platform/vision/rectangle_detector.h"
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
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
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

std::string describe(int width, size_t index, const std::string& label, const char* kind) {
  char text[64];
  std::snprintf(text, sizeof text, "%s%d #%zu ", kind, width, index);
  return text + label;
}

void dump(const vorla::platform::Image& image, const std::optional<Corners>& truth,
          const std::optional<Quadrilateral>& found, std::string name) {
  const char* folder = std::getenv("VORLA_SCANNER_DUMP");
  if (!folder) return;
  cv::Mat picture;
  cv::cvtColor(vorla::platform::matView(image.normalized()), picture, cv::COLOR_BGRA2BGR);
  for (char& c : name) c = (c == ' ' || c == '#') ? '_' : c;
  cv::imwrite((std::filesystem::path(folder) / (name + "raw.png")).string(), picture);
  const int thickness = std::max(1, picture.cols / 640);
  auto draw = [&](const Corners& c, cv::Scalar colour) {
    std::vector<cv::Point> points;
    for (const auto& p : c) points.emplace_back(static_cast<int>(p.x), static_cast<int>(p.y));
    cv::polylines(picture, points, true, colour, thickness, cv::LINE_AA);
  };
  if (truth) draw(*truth, {0, 200, 0});
  if (found) draw({found->topLeft, found->topRight, found->bottomRight, found->bottomLeft}, {0, 0, 255});
  if (picture.cols > 1280) cv::resize(picture, picture, cv::Size(), 0.25, 0.25, cv::INTER_AREA);
  cv::imwrite((std::filesystem::path(folder) / (name + ".png")).string(), picture);
}

bool wanted(const std::string& title) {
  const char* only = std::getenv("VORLA_SCANNER_ONLY");
  return !only || title.find(only) != std::string::npos;
}

// Threads measuring the photos of a set at once (VORLA_SCANNER_THREADS, default 3). Every photo is made from
// its index alone, so the figures are the same with any number.
// Added to every set's seed (VORLA_SCANNER_SEED_OFFSET, default 0): the same kinds of frames, drawn anew, to
// check a change on frames it was not tuned on.
uint32_t seedOffset() {
  const char* chosen = std::getenv("VORLA_SCANNER_SEED_OFFSET");
  return chosen ? static_cast<uint32_t>(std::strtoul(chosen, nullptr, 10)) : 0;
}

int measuringThreads() {
  const char* chosen = std::getenv("VORLA_SCANNER_THREADS");
  const long n = chosen ? std::strtol(chosen, nullptr, 10) : 3;
  return static_cast<int>(std::clamp(n, 1L, 64L));
}

// Whether a document is as large as the scanner asks for: its longer side, the mean of two opposite sides
// as the detector measures it, at least the request's minimum share of the frame's shorter side. A smaller
// one is rightly not reported, so it is neither a miss nor a find.
bool largeEnoughToAskFor(const Corners& c, int width, int height) {
  const auto side = [&](size_t a, size_t b) { return std::hypot(c[a].x - c[b].x, c[a].y - c[b].y); };
  const double longer = std::max(side(0, 1) + side(2, 3), side(1, 2) + side(3, 0)) / 2;
  return longer >= vorla::platform::DetectRectanglesRequest{}.minimumSize * std::min(width, height);
}

struct Measured {
  bool withDocument = false;
  bool tooSmall = false;
  bool found = false;
  double jaccard = 0;
  double milliseconds = 0;
  std::string label;
};

// Figures of several sets taken together.
struct Totals {
  int documents = 0, found = 0, blanks = 0, falsePositives = 0;
  double jaccardSum = 0;
};

enum class SetKind { plain, photoLike, cardsAndGrids, heldCards };

void measureSet(int width, int height, int withDocument, int withoutDocument, uint32_t seed,
                std::vector<Worst>& worst, SetKind kind = SetKind::plain, Totals* totals = nullptr) {
  const bool photoLike = kind != SetKind::plain;
  const char* kindName = kind == SetKind::plain           ? "plain "
                         : kind == SetKind::photoLike     ? "photo-like "
                         : kind == SetKind::cardsAndGrids ? "cards-and-grids "
                                                          : "held cards ";
  const std::string title = std::string(kindName) + std::to_string(width) + "x" + std::to_string(height) +
                            (width * height > 10'000'000 ? " 12mp" : "");
  if (!wanted(title)) return;
  seed += seedOffset();
  const int count = withDocument + withoutDocument;
  std::vector<Measured> measured(static_cast<size_t>(count));
  std::atomic<int> next{0};
  auto work = [&] {
    for (int i; (i = next.fetch_add(1)) < count;) {
      const auto photo =
          kind == SetKind::cardsAndGrids
              ? vorla::testing::makeCardsAndGridsPhotoOfSet(width, height, withDocument, seed, i)
          : kind == SetKind::heldCards
              ? vorla::testing::makeHeldCardPhotoOfSet(width, height, seed, i)
              : vorla::testing::makeDocumentPhotoOfSet(width, height, withDocument, seed, photoLike, i);
      const auto start = std::chrono::steady_clock::now();
      const auto quad = detectInPhoto(photo.image);
      Measured& m = measured[static_cast<size_t>(i)];
      m.milliseconds =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      m.withDocument = photo.corners.has_value();
      m.tooSmall = m.withDocument && !largeEnoughToAskFor(*photo.corners, width, height);
      m.found = quad.has_value();
      m.label = photo.label;
      const std::string name = describe(width, static_cast<size_t>(i), "", kindName);
      if (!photo.corners) {
        if (quad) dump(photo.image, std::nullopt, quad, name);
        continue;
      }
      if (quad) {
        m.jaccard = vorla::testing::quadJaccard(
            *photo.corners, Corners{quad->topLeft, quad->topRight, quad->bottomRight, quad->bottomLeft});
      }
      if (m.jaccard < 0.95) dump(photo.image, photo.corners, quad, name);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 1; t < measuringThreads(); ++t) threads.emplace_back(work);
  work();
  for (auto& thread : threads) thread.join();

  std::vector<double> jaccards, foundJaccards, milliseconds;
  int found = 0, documents = 0, falsePositives = 0, blanks = 0, tooSmall = 0, tooSmallFound = 0;
  for (size_t i = 0; i < measured.size(); ++i) {
    const Measured& m = measured[i];
    milliseconds.push_back(m.milliseconds);
    if (m.tooSmall) {
      ++tooSmall;
      tooSmallFound += m.found;
      continue;
    }
    if (!m.withDocument) {
      ++blanks;
      if (m.found) {
        ++falsePositives;
        worst.push_back({-1, describe(width, i, m.label + " (false positive)", kindName)});
      }
      continue;
    }
    ++documents;
    found += m.found;
    jaccards.push_back(m.jaccard);
    if (m.found) foundJaccards.push_back(m.jaccard);
    worst.push_back({m.jaccard, describe(width, i, m.label, kindName)});
  }
  const double meanAll =
      std::accumulate(jaccards.begin(), jaccards.end(), 0.0) / std::max<size_t>(jaccards.size(), 1);
  if (totals) {
    totals->documents += documents, totals->found += found, totals->blanks += blanks;
    totals->falsePositives += falsePositives;
    totals->jaccardSum += std::accumulate(jaccards.begin(), jaccards.end(), 0.0);
  }
  const double meanFound = std::accumulate(foundJaccards.begin(), foundJaccards.end(), 0.0) /
                           std::max<size_t>(foundJaccards.size(), 1);
  std::printf(
      "%s: %d photos with a document, %d without\n"
      "  found: %.1f %%   mean Jaccard (misses count 0): %.4f   mean Jaccard of found: %.4f   median: %.4f\n"
      "  false positives: %.1f %%   median detection time (still path, %d threads on this machine): %.2f "
      "ms\n",
      title.c_str(), documents, blanks, 100.0 * found / std::max(documents, 1), meanAll, meanFound,
      median(jaccards), 100.0 * falsePositives / std::max(blanks, 1), measuringThreads(),
      median(milliseconds));
  if (tooSmall > 0) {
    std::printf(
        "  left out: %d photo(s) whose document is below the asked minimum size (%d reported anyway)\n",
        tooSmall, tooSmallFound);
  }
  std::fflush(stdout);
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

// The real photos, at full size and reduced to a longer side of 1920, 1280 and 640 pixels.
void measureRealPhotos() {
  const char* chosen = std::getenv("VORLA_PHOTOS_DIR");
  const std::filesystem::path folder =
      chosen ? std::filesystem::path(chosen)
             : std::filesystem::path(VORLA_SOURCE_DIR) / ".." / "shared" / "photos";
  std::ifstream file(folder / "truth.json");
  if (!file) {
    std::printf("real photos: none at %s\n", folder.string().c_str());
    return;
  }
  const auto truth = nlohmann::json::parse(file, nullptr, false);
  if (truth.is_discarded() || !truth.is_object()) {
    std::printf("real photos: %s is not readable\n", (folder / "truth.json").string().c_str());
    return;
  }
  std::printf("Real photos (Jaccard index against the truth; 0 when nothing is found)\n");
  for (const auto& [name, entry] : truth.items()) {
    const auto image = vorla::platform::Image::load(folder / name);
    if (!image || !entry.contains("document")) {
      std::printf("  %s: cannot read\n", name.c_str());
      continue;
    }
    Corners corners;
    const auto& points = entry["document"]["corners"];
    for (size_t i = 0; i < 4; ++i) corners[i] = {points[i][0].get<double>(), points[i][1].get<double>()};
    const vorla::platform::Image upright = image->normalized();
    const double longer = std::max(upright.pixelWidth(), upright.pixelHeight());
    for (double longSide : {longer, 1920.0, 1280.0, 640.0}) {
      if (longSide > longer) continue;
      const double factor = longSide / longer;
      vorla::platform::Image picture = upright;
      if (factor < 1) {
        cv::Mat smaller;
        cv::resize(vorla::platform::matView(upright), smaller, cv::Size(), factor, factor, cv::INTER_AREA);
        picture = vorla::platform::imageFromMat(smaller);
      }
      const auto start = std::chrono::steady_clock::now();
      const auto quad = detectInPhoto(picture);
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      double jaccard = 0;
      if (quad) {
        const double sx = static_cast<double>(upright.pixelWidth()) / picture.pixelWidth();
        const double sy = static_cast<double>(upright.pixelHeight()) / picture.pixelHeight();
        auto back = [&](vorla::Point p) { return vorla::Point{p.x * sx, p.y * sy}; };
        jaccard =
            vorla::testing::quadJaccard(corners, Corners{back(quad->topLeft), back(quad->topRight),
                                                         back(quad->bottomRight), back(quad->bottomLeft)});
      }
      std::printf("  %s at %dx%d: Jaccard %.4f%s   %.1f ms\n", name.c_str(), picture.pixelWidth(),
                  picture.pixelHeight(), jaccard, quad ? "" : " (nothing found)", ms);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  cv::setNumThreads(1);  // figures are for one core
  if (argc > 1) return measureFiles(argc, argv);

  // First, while nothing else is held, so that the peak is the detector's own.
  if (wanted("memory")) measureMemory(10000);
  // Making the photo set allocates large canvases; keep freed memory for reuse rather than mapping fresh
  // pages each time, which is slow on virtualised machines.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);

  if (wanted("real")) measureRealPhotos();
  std::vector<Worst> worst;
  if (seedOffset() == 0) {
    std::printf("Document outline detection on the synthetic photo sets (fixed seeds)\n");
  } else {
    std::printf("Document outline detection on the synthetic photo sets (seeds + %u)\n", seedOffset());
  }
  measureSet(640, 480, 400, 150, 1, worst);
  measureSet(1920, 1080, 150, 50, 2, worst);
  // Harder, photo-like pages: bands, borders, printed frames and tables, pages filling the frame, white on
  // white, wood and fabric, shadows, curl, busy desks; 12-megapixel stills stored turned.
  // Identity cards and passport pages with dark header bands, some under glare, on plain, patterned, tiled,
  // squared and ruled desks, and empty frames of those patterns; then both kinds of photo-like sets together.
  struct Size {
    int width, height, withDocument, withoutDocument;
    uint32_t photoLikeSeed, cardsSeed;
  };
  for (const Size& size :
       {Size{640, 480, 200, 100, 3, 6}, Size{1920, 1080, 100, 50, 4, 7}, Size{4000, 3000, 30, 15, 5, 8}}) {
    Totals totals;
    measureSet(size.width, size.height, size.withDocument, size.withoutDocument, size.photoLikeSeed, worst,
               SetKind::photoLike, &totals);
    measureSet(size.width, size.height, size.withDocument, size.withoutDocument, size.cardsSeed, worst,
               SetKind::cardsAndGrids, &totals);
    if (totals.documents + totals.blanks == 0) continue;
    std::printf(
        "photo-like and cards-and-grids %dx%d together: found %.1f %%   mean Jaccard (misses count 0): %.4f  "
        " "
        "false positives: %.1f %%\n",
        size.width, size.height, 100.0 * totals.found / std::max(totals.documents, 1),
        totals.jaccardSum / std::max(totals.documents, 1),
        100.0 * totals.falsePositives / std::max(totals.blanks, 1));
    std::fflush(stdout);
  }
  // The cards-and-grids set's cards held in a hand: a thumb over a side, or two over opposite sides.
  measureSet(640, 480, 200, 0, 6, worst, SetKind::heldCards);
  measureSet(1920, 1080, 100, 0, 7, worst, SetKind::heldCards);
  if (const char* n = std::getenv("VORLA_SCANNER_WORST")) {
    std::sort(worst.begin(), worst.end(),
              [](const Worst& l, const Worst& r) { return l.jaccard < r.jaccard; });
    for (size_t i = 0; i < std::min<size_t>(worst.size(), std::strtoul(n, nullptr, 10)); ++i) {
      std::printf("  worst %.4f %s\n", worst[i].jaccard, worst[i].label.c_str());
    }
  }
  return 0;
}
