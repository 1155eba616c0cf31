/*
 * Tests resource lookup through the main and library bundles: localised strings with their
 * fallbacks, named images from registration or @2x files on disk, and system symbols. It also
 * tests the recorded haptic events and forced orientation. Bundles are process-wide, so TearDown
 * resets both.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/ui/bundle.h"
#include "platform/ui/feedback_generator.h"
#include "tests/support/test_environment.h"

namespace vorla::platform {
namespace {

class BundleTest : public ::testing::Test {
 protected:
  testing::TestEnvironment environment;
  // Both bundles are shared, so strings, images and resource folders set by one test are cleared
  // before the next.
  void TearDown() override {
    Bundle::main().reset();
    Bundle::library().reset();
  }
};

TEST_F(BundleTest, LocalisedTextFallsBackToTheValueThenTheKey) {
  Bundle::library().setStrings("", {{"korvid.scanning.cancel", "Annuler"}});
  struct Case {
    const char* key;
    const char* value;
    const Bundle* bundle;
    const char* expected;
  };
  // The cases are: a translated key gives its translation; an untranslated key gives the supplied
  // value; an empty value gives the key; and the main bundle does not see the library's strings.
  const Case cases[] = {
      {"korvid.scanning.cancel", "Cancel", &Bundle::library(), "Annuler"},
      {"korvid.scanning.auto", "Auto", &Bundle::library(), "Auto"},
      {"Scan your passport", "", &Bundle::main(), "Scan your passport"},
      {"korvid.scanning.cancel", "Cancel", &Bundle::main(), "Cancel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(localizedString(c.key, "", *c.bundle, c.value, "comment"), c.expected);
  }
}

TEST_F(BundleTest, NamedImagesComeFromRegistrationOrFilesAndAreStable) {
  const auto dir = std::filesystem::temp_directory_path() / "vorla_ui_bundle_test";
  std::filesystem::create_directories(dir);
  // A 6×6 pixel file saved as @2x loads with scale 2, so its size is 6/2 = 3 by 3 points.
  const auto png = Image::filled(6, 6, BGRA{0, 255, 0, 255}).pngData();
  std::ofstream(dir / "closeButton@2x.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  Bundle::main().setResourceDirectory(dir);
  const auto first = imageNamed("closeButton");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->scale(), 2);
  EXPECT_EQ(first->size(), (Size{3, 3}));
  // Repeated lookups return the same image, not a fresh decode.
  EXPECT_TRUE(imageNamed("closeButton")->isSameImage(*first));
  EXPECT_FALSE(imageNamed("cameraCapture").has_value());
  // A name that climbs out of the resource folder is refused.
  EXPECT_FALSE(imageNamed("../closeButton").has_value());
  // Registration supplies names that have no file.
  Bundle::main().registerImage("cameraCapture", Image::filled(2, 2, BGRA{}));
  EXPECT_TRUE(imageNamed("cameraCapture").has_value());
  std::filesystem::remove_all(dir);
}

TEST_F(BundleTest, SystemSymbolsAreTemplatesAndUnknownOnesAreNone) {
  const auto bolt = systemImage("bolt.fill");
  ASSERT_TRUE(bolt.has_value());
  // System symbols come back as template images, and repeated lookups are the same image.
  EXPECT_EQ(bolt->renderingMode(), ImageRenderingMode::alwaysTemplate);
  EXPECT_TRUE(systemImage("bolt.fill")->isSameImage(*bolt));
  EXPECT_FALSE(systemImage("no.such.symbol").has_value());
}

TEST(FeedbackTest, HapticsAndForcedOrientationAreRecorded) {
  // The haptic log and orientation state are global, so they are cleared first.
  HapticLog::clear();
  DeviceOrientationState::reset();
  ImpactFeedbackGenerator light(ImpactFeedbackGenerator::Style::light);
  light.prepare();
  light.impactOccurred();
  NotificationFeedbackGenerator().notificationOccurred(NotificationFeedbackGenerator::FeedbackType::success);
  // Only the event calls are logged, in order; prepare adds nothing.
  EXPECT_EQ(HapticLog::events(),
            (std::vector<HapticEvent>{{HapticEvent::Kind::impact, 0}, {HapticEvent::Kind::notification, 0}}));
  DeviceOrientationState::set(DeviceOrientation::landscapeRight);
  DeviceOrientationState::set(DeviceOrientation::portrait);
  EXPECT_EQ(DeviceOrientationState::current(), DeviceOrientation::portrait);
  // The history keeps every orientation set, while current gives the last one.
  EXPECT_EQ(DeviceOrientationState::history().size(), 2u);
}

}  // namespace
}  // namespace vorla::platform
