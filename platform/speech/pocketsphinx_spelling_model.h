#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vorla::platform {

// pocketsphinx-en-us's acoustic model adapted to spelled codes (scripts/make_spelling_model says on
// what), built into the library. It replaces the Gaussians, mixture weights and transition matrices
// of the model it was made from, and of no other.
class PocketsphinxSpellingModel {
 public:
  // Whether the acoustic model at that path is the one the adaptation was made from.
  static bool appliesTo(const std::filesystem::path& acousticModel);

  // Writes the adapted files into a private folder and returns the decoder's arguments naming them
  // (empty when they cannot be written). The folder goes with this object; the decoder reads the
  // files while it is set up.
  std::vector<std::string> write();

  PocketsphinxSpellingModel() = default;
  ~PocketsphinxSpellingModel();
  PocketsphinxSpellingModel(const PocketsphinxSpellingModel&) = delete;
  PocketsphinxSpellingModel& operator=(const PocketsphinxSpellingModel&) = delete;

 private:
  std::filesystem::path folder_;
};

}  // namespace vorla::platform
