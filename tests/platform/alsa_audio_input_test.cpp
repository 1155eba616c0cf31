/*
 * Checks that an ALSA input naming an absent device still reports 16 kHz mono, fails to start with
 * a readable message, and yields no system capture.
 */
#include "platform/audio/alsa_audio_input.h"

#include <gtest/gtest.h>

namespace vorla::platform {
namespace {

TEST(AlsaAudioInputTest, ADeviceThatDoesNotExistFailsToStartWithAMessage) {
  AlsaAudioInput input("hw:97,0");
  EXPECT_EQ(input.format(), (AudioFormat{16000, 1}));
  const auto error = input.start([](const AudioBuffer&) {});
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("No audio input device"), std::string::npos) << *error;
  // stop is called after the failed start and must be harmless with nothing running.
  input.stop();
  EXPECT_EQ(AlsaAudioInput::systemCapture("hw:97,0"), nullptr);
}

}  // namespace
}  // namespace vorla::platform
