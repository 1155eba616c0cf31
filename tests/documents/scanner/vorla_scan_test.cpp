// The scanner program end to end: a generated video of a page goes in, the page comes out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/image/image.h"
#include "tests/support/document_video.h"
#include "tests/support/virtual_display.h"

namespace vorla {
namespace {

namespace fs = std::filesystem;

// The generated video's frame size, which the program must also report back as "picture".
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr double kFramesPerSecond = 30;

// Mean absolute difference of the grey levels of two pictures of the same size, 0 to 255.
double meanGreyDifference(const platform::Image& a, const platform::Image& b) {
  // Precondition: b is at least as large as a, because only a's dimensions drive the loops. White
  // against black gives 255.
  double total = 0;
  for (int y = 0; y < a.pixelHeight(); ++y) {
    for (int x = 0; x < a.pixelWidth(); ++x) {
      const platform::BGRA p = a.pixelAt(x, y), q = b.pixelAt(x, y);
      // The grey level is the mean of r, g and b, so each pixel contributes between 0 and 255.
      total += std::abs((p.r + p.g + p.b) - (q.r + q.g + q.b)) / 3.0;
    }
  }
  // Converting to double before multiplying keeps the pixel count from overflowing int.
  return total / (static_cast<double>(a.pixelWidth()) * a.pixelHeight());
}

// The picture resampled to the size by nearest pixel.
platform::Image resampled(const platform::Image& image, int width, int height) {
  // Sampling goes through normalized() so the picture is read as displayed, which lets an
  // orientation set with withScale change the result.
  const platform::Image upright = image.normalized();
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const platform::BGRA p =
          upright.pixelAt(x * upright.pixelWidth() / width, y * upright.pixelHeight() / height);
      uint8_t* out = &pixels[(static_cast<size_t>(y) * width + x) * 4];
      // Bytes are written in B, G, R, A order to match fromBGRA, with alpha forced opaque.
      out[0] = p.b, out[1] = p.g, out[2] = p.r, out[3] = 255;
    }
  }
  return platform::Image::fromBGRA(pixels.data(), width, height, static_cast<size_t>(width) * 4);
}

class VorlaScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random seed and the fixture's address make the directory unique per run. Any earlier
    // leftover at that path is removed first.
    dir = fs::temp_directory_path() /
          ("vorla_scan_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
           std::to_string(reinterpret_cast<uintptr_t>(this)));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path dir;
};

TEST_F(VorlaScanTest, AVideoOfAPageGivesThePageItsOutlineThePDFAndTheScreens) {
  const testing::DocumentVideo video = testing::makeDocumentVideo(kWidth, kHeight, 10, 60, 7);
  const fs::path file = dir / "page.avi";
  ASSERT_TRUE(testing::writeVideo(file, video.frames, kFramesPerSecond));
  const fs::path out = dir / "out";

  int status = 0;
  // The program prints one JSON line on standard output. The paths are single-quoted so a temp
  // directory containing spaces survives the shell.
  const std::string line = testing::runCommand(
      std::string(VORLA_SCAN_PROGRAM) + " --frames '" + file.string() + "' --out '" + out.string() + "'",
      status);
  ASSERT_EQ(status, 0) << line;
  const nlohmann::json result = nlohmann::json::parse(line);

  EXPECT_TRUE(result.at("autoCaptured").get<bool>()) << "a still page is captured without the shutter";
  EXPECT_TRUE(result.at("found").get<bool>());
  EXPECT_EQ(result.at("picture"), nlohmann::json({kWidth, kHeight}));
  const auto& quad = result.at("quad");
  ASSERT_EQ(quad.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // Each reported corner must be within 6 pixels of the generator's corner at the same index, so
    // the corner order is checked as well.
    EXPECT_NEAR(quad[i][0].get<double>(), video.corners[i].x, 6);
    EXPECT_NEAR(quad[i][1].get<double>(), video.corners[i].y, 6);
  }

  const auto cropped = platform::Image::load(out / result.at("cropped").get<std::string>());
  ASSERT_TRUE(cropped);
  // The page comes out upright, with the proportions of its outline in the picture.
  const auto& c = video.corners;
  // c[0] to c[3] and c[1] to c[2] are the two vertical edges, and the other pairs the horizontal
  // ones. The crop's height over width must match the sum of the vertical edges over the sum of
  // the horizontal ones within 0.05.
  const double sides =
      std::hypot(c[3].x - c[0].x, c[3].y - c[0].y) + std::hypot(c[2].x - c[1].x, c[2].y - c[1].y);
  const double tops =
      std::hypot(c[1].x - c[0].x, c[1].y - c[0].y) + std::hypot(c[2].x - c[3].x, c[2].y - c[3].y);
  EXPECT_NEAR(cropped->size().height / cropped->size().width, sides / tops, 0.05);
  // Both pages are brought to one small size, so a crop of slightly different pixel size can still
  // be compared pixel by pixel.
  const platform::Image page = resampled(video.page, 105, 148);
  const double difference = meanGreyDifference(resampled(*cropped, 105, 148), page);
  EXPECT_LT(difference, 14) << "the cropped page differs from the generator's page";
  // Turned the wrong way it would not match: the comparison sees the page's layout.
  const double turnedDifference =
      meanGreyDifference(resampled(cropped->withScale(1, platform::ImageOrientation::down), 105, 148), page);
  // A page turned upside down must score at least 4 grey levels worse. This shows the measure
  // responds to layout and not merely to average brightness.
  EXPECT_GT(turnedDifference, difference + 4);

  ASSERT_TRUE(result.at("enhanced").is_string());
  EXPECT_TRUE(platform::Image::load(out / result.at("enhanced").get<std::string>()));
  std::ifstream pdf(out / result.at("pdf").get<std::string>(), std::ios::binary);
  // Every PDF starts with these five bytes.
  std::string head(5, '\0');
  pdf.read(head.data(), 5);
  EXPECT_EQ(head, "%PDF-");
  // The screen file names must come in exactly this order.
  EXPECT_EQ(result.at("screens"),
            nlohmann::json({"screen-scanner.png", "screen-edit.png", "screen-review.png"}));
  for (const auto& screen : result.at("screens"))
    EXPECT_TRUE(platform::Image::load(out / screen.get<std::string>()));
}

TEST_F(VorlaScanTest, AFolderWithoutAPageIsCapturedOnItsLastFrame) {
  // An empty desk.
  const platform::Image desk = platform::Image::filled(kWidth, kHeight, {90, 110, 130, 255});
  // create_directories returns true only when it made the directory, which the fresh directory
  // from SetUp guarantees.
  ASSERT_TRUE(fs::create_directories(dir / "frames"));
  {
    std::ofstream png(dir / "frames" / "a.png", std::ios::binary);
    const auto bytes = desk.pngData();
    png.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  int status = 0;
  // Standard error goes to a file so the "no document found" message can be searched afterwards.
  const std::string line = testing::runCommand(
      std::string(VORLA_SCAN_PROGRAM) + " --frames '" + (dir / "frames").string() + "' --out '" +
          (dir / "out").string() + "' 2>'" + (dir / "stderr").string() + "'",
      status);
  ASSERT_EQ(status, 0) << line;
  const nlohmann::json result = nlohmann::json::parse(line);
  EXPECT_FALSE(result.at("autoCaptured").get<bool>());
  EXPECT_FALSE(result.at("found").get<bool>());
  std::ifstream errors(dir / "stderr");
  const std::string said((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
  EXPECT_NE(said.find("no document found"), std::string::npos) << said;
  // Without an outline the edit screen's default one is used: 5 % inside each edge.
  const auto& quad = result.at("quad");
  // Opposite corners of the default outline sit at 5 % and 95 %: (32, 24) and (608, 456) for a 640
  // x 480 picture.
  EXPECT_NEAR(quad[0][0].get<double>(), 0.05 * kWidth, 0.5);
  EXPECT_NEAR(quad[0][1].get<double>(), 0.05 * kHeight, 0.5);
  EXPECT_NEAR(quad[2][0].get<double>(), 0.95 * kWidth, 0.5);
  EXPECT_NEAR(quad[2][1].get<double>(), 0.95 * kHeight, 0.5);
}

TEST_F(VorlaScanTest, APathWithoutPicturesIsRefused) {
  int status = 0;
  // The path names a file that is never created. Its message is discarded because only the exit
  // status is checked.
  testing::runCommand(std::string(VORLA_SCAN_PROGRAM) + " --frames '" + (dir / "missing.avi").string() +
                          "' --out '" + (dir / "out").string() + "' 2>/dev/null",
                      status);
  EXPECT_NE(status, 0);
}

// Files the video back end opens but reads no picture from, and a photo cut short, are refused at
// once, naming the file (not after the whole timeout, nor as a grey page).
TEST_F(VorlaScanTest, FilesWithoutAWholePictureAreRefusedNamingTheFile) {
  const std::vector<uint8_t> photo =
      platform::Image::filled(kWidth, kHeight, {90, 110, 130, 255}).jpegData(0.9);
  std::vector<uint8_t> random(4096);
  // The bytes are deterministic, so a failing case repeats exactly on the next run.
  for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  const std::string text = "not a picture at all\n";
  const Case cases[] = {
      {"text.jpg", std::vector<uint8_t>(text.begin(), text.end()), "cannot read pictures from"},
      {"random.mp4", random, "cannot read pictures from"},
      {"cut.jpg", std::vector<uint8_t>(photo.begin(), photo.begin() + static_cast<long>(photo.size() / 2)),
       "ends early"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / c.name;
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
    int status = 0;
    // A run that hangs is killed after 60 seconds and then lacks the expected message. Merging
    // standard error into the output captures that message.
    const std::string output =
        testing::runCommand("timeout 60 " + std::string(VORLA_SCAN_PROGRAM) + " --frames '" + file.string() +
                                "' --out '" + (dir / "out").string() + "' 2>&1",
                            status);
    EXPECT_NE(status, 0);
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
    // The output must name the offending file by its full path.
    EXPECT_NE(output.find(file.string()), std::string::npos) << output;
  }
}

}  // namespace
}  // namespace vorla
