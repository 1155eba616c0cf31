/*
 * Drives an AudioEngine over a ScriptedAudioInput to check tap delivery, start and stop rules, and
 * the default engine built from the system input. Buffers pushed into the scripted input reach the
 * single tap on bus 0 only while the engine runs, and on a thread other than the test's.
 */
#include "platform/audio/audio_engine.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/audio/scripted_audio_input.h"

namespace vorla::platform {
namespace {

TEST(AudioEngineTest, TapSeesEveryBufferOnTheInputsThreadUntilRemoved) {
  auto input = std::make_shared<ScriptedAudioInput>(AudioFormat{44100, 2});
  AudioEngine engine(input);
  EXPECT_EQ(engine.inputNode().outputFormat(0), (AudioFormat{44100, 2}));

  std::mutex mutex;
  std::vector<uint32_t> frames;
  // Stays false only if every callback ran on another thread; one call on the test thread makes it
  // true for good.
  bool onCallerThread = false;
  const auto caller = std::this_thread::get_id();
  ASSERT_TRUE(
      engine.inputNode().installTap(0, 1024, engine.inputNode().outputFormat(0), [&](const AudioBuffer& b) {
        std::lock_guard lock(mutex);
        frames.push_back(b.frameLength());
        onCallerThread = onCallerThread || std::this_thread::get_id() == caller;
      }));
  // A bus holds one tap, so the second install is refused even with a default format.
  EXPECT_FALSE(engine.inputNode().installTap(0, 1024, {}, [](const AudioBuffer&) {}))
      << "a second tap on the bus";

  // push answers whether the buffer was delivered; before start nothing is.
  EXPECT_FALSE(input->push(input->silence(10))) << "a stopped engine delivers nothing";
  engine.prepare();
  ASSERT_FALSE(engine.start());
  EXPECT_TRUE(engine.isRunning());
  EXPECT_FALSE(engine.start()) << "starting a running engine does nothing";
  // The repeated start must not start the input a second time.
  EXPECT_EQ(input->startCount(), 1);
  EXPECT_TRUE(input->push(input->silence(1024)));
  EXPECT_TRUE(input->push(input->silence(512)));
  engine.inputNode().removeTap(0);
  EXPECT_FALSE(engine.inputNode().hasTap(0));
  // This 256-frame buffer must not reach the removed tap, so the recorded lengths end at 1024 and
  // 512.
  input->push(input->silence(256));
  engine.stop();
  EXPECT_FALSE(input->isStarted());
  EXPECT_FALSE(input->push(input->silence(128)));

  // The lock orders these reads after any callback still writing on the input's thread.
  std::lock_guard lock(mutex);
  EXPECT_EQ(frames, (std::vector<uint32_t>{1024, 512}));
  EXPECT_FALSE(onCallerThread);
}

TEST(AudioEngineTest, FailedStartLeavesTheEngineStopped) {
  auto input = std::make_shared<ScriptedAudioInput>();
  input->failStarts("microphone busy");
  AudioEngine engine(input);
  const auto error = engine.start();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message, "microphone busy");
  EXPECT_FALSE(engine.isRunning());
}

TEST(AudioEngineTest, WithoutASystemInputTheDefaultEngineCannotStart) {
  auto engine = AudioEngine::make();
  // With no system default input, start returns an error; make picks up a default set later, and
  // setting it back to null restores the first state for later tests.
  EXPECT_TRUE(engine->start());

  auto input = std::make_shared<ScriptedAudioInput>();
  AudioInputSource::setSystemDefault(input);
  EXPECT_FALSE(AudioEngine::make()->start());
  AudioInputSource::setSystemDefault(nullptr);
}

}  // namespace
}  // namespace vorla::platform
