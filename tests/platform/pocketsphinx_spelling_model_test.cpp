/*
 * Checks the spelling adaptation against the installed pocketsphinx model. appliesTo accepts only
 * the exact model folder the adaptation was made from, and write() hands the decoder the adapted
 * files, which last only as long as the model object. Each test gets a scratch folder named after
 * the process id, made in SetUp and removed in TearDown. When the model is not installed, every
 * test is skipped.
 */
#include "platform/speech/pocketsphinx_spelling_model.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/speech/pocketsphinx_speech_recognizer.h"

namespace vorla::platform {
namespace {

std::string contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PocketsphinxSpellingModelTest : public testing::Test {
 protected:
  void SetUp() override {
    // The skip comes before folder_ is set, so TearDown sees an empty path and removes nothing.
    if (!PocketsphinxSpeechRecognizer::isModelInstalled())
      GTEST_SKIP() << "pocketsphinx-en-us is not installed";
    // The process id keeps test runs that happen at the same time out of each other's folders.
    folder_ = std::filesystem::temp_directory_path() / ("vorla-model-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    // Uses the error_code overload, so a failed cleanup never throws from TearDown.
    std::error_code error;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, error);
  }

  std::filesystem::path folder_;
};

// The adaptation fits the model it was made from (its states and senones): no other model gets it.
TEST_F(PocketsphinxSpellingModelTest, AppliesOnlyToTheModelItWasMadeFrom) {
  const std::filesystem::path source = kDefaultPocketsphinxModelPath;
  EXPECT_TRUE(PocketsphinxSpellingModel::appliesTo(source));

  std::string definition = contents(source / "mdef");
  ASSERT_FALSE(definition.empty());
  // Flipping the low bit of one middle byte keeps the size but changes the content, so appliesTo
  // must compare content, not just presence or length.
  definition[definition.size() / 2] ^= 1;
  std::ofstream(folder_ / "mdef", std::ios::binary) << definition;
  EXPECT_FALSE(PocketsphinxSpellingModel::appliesTo(folder_));
  // A folder that has no mdef at all is rejected too.
  EXPECT_FALSE(PocketsphinxSpellingModel::appliesTo(folder_ / "missing"));
}

// The decoder is given the files that scripts/make_spelling_model wrote, byte for byte, in a folder
// that is gone with the model object.
TEST_F(PocketsphinxSpellingModelTest, HandsTheDecoderTheAdaptedFilesAndRemovesThemAfterwards) {
  const std::filesystem::path shipped =
      std::filesystem::path(VORLA_SOURCE_DIR) / "platform/speech/spelling_model";
  std::filesystem::path written;
  {
    PocketsphinxSpellingModel model;
    const std::vector<std::string> arguments = model.write();
    const struct {
      const char* argument;
      const char* file;
    } expected[] = {
        {"-mean", "means"}, {"-var", "variances"}, {"-tmat", "transition_matrices"}, {"-sendump", "sendump"}};
    // Four flag/path pairs, so eight strings, in the order of the table.
    ASSERT_EQ(arguments.size(), 2 * std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
      SCOPED_TRACE(expected[i].file);
      EXPECT_EQ(arguments[2 * i], expected[i].argument);
      const std::filesystem::path file = arguments[2 * i + 1];
      EXPECT_EQ(file.filename(), expected[i].file);
      const std::string bytes = contents(file);
      EXPECT_GT(bytes.size(), 1000u);
      EXPECT_TRUE(bytes == contents(shipped / expected[i].file));
      // All four files must lie in one folder; the last parent is kept to check that it is
      // removed.
      written = file.parent_path();
    }
    EXPECT_TRUE(std::filesystem::is_directory(written));
  }
  // The model went out of scope at the closing brace, and its folder went with it.
  EXPECT_FALSE(std::filesystem::exists(written));
}

}  // namespace
}  // namespace vorla::platform
