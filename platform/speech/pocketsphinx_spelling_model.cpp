/*
 * Embeds four adapted model files into the library's read-only data when it is built, and serves
 * them to the decoder at run time. appliesTo() fingerprints the installed model's mdef file and
 * compares the result with a value stored at build time. write() copies the embedded bytes into a
 * fresh temporary folder and returns flag and path pairs for the decoder. The destructor deletes
 * that folder, so the object must outlive the decoder's setup.
 */
#include "platform/speech/pocketsphinx_spelling_model.h"

#include <stdlib.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/speech/spelling_model/fingerprints.h"

// The adapted files, assembled into the library from platform/speech/spelling_model/.
#define VORLA_EMBED(symbol, file)                                                                    \
  asm(".pushsection .rodata\n.balign 16\n.global " #symbol "\n.hidden " #symbol "\n" #symbol         \
      ":\n"                                                                                          \
      ".incbin \"" VORLA_SPELLING_MODEL_DIR "/" file "\"\n.global " #symbol "_end\n.hidden " #symbol \
      "_end\n" #symbol "_end:\n.popsection\n");                                                      \
  extern "C" __attribute__((visibility("hidden"))) const char symbol[];                              \
  extern "C" __attribute__((visibility("hidden"))) const char symbol##_end[];

// Each use brackets one file's bytes between a symbol and its _end twin, so the file's size is end
// minus begin; hidden keeps both symbols out of the library's exports.
VORLA_EMBED(vorla_spelling_means, "means")
VORLA_EMBED(vorla_spelling_variances, "variances")
VORLA_EMBED(vorla_spelling_transition_matrices, "transition_matrices")
VORLA_EMBED(vorla_spelling_sendump, "sendump")

namespace vorla::platform {
namespace {

template <typename Bytes>
uint64_t fingerprint(const Bytes& bytes) {
  uint64_t value = 0xcbf29ce484222325u;
  // Each byte is cast to uint8_t so that a signed char such as 0xFF xors in 255 rather than a
  // sign-extended value.
  for (const char byte : bytes) value = (value ^ static_cast<uint8_t>(byte)) * 0x100000001b3u;
  return value;
}

struct EmbeddedFile {
  const char* name;
  const char* argument;
  const char* begin;
  const char* end;
};

// The flag and path pairs that write() returns follow the order of this table.
const EmbeddedFile kFiles[] = {
    {"means", "-mean", vorla_spelling_means, vorla_spelling_means_end},
    {"variances", "-var", vorla_spelling_variances, vorla_spelling_variances_end},
    {"transition_matrices", "-tmat", vorla_spelling_transition_matrices,
     vorla_spelling_transition_matrices_end},
    {"sendump", "-sendump", vorla_spelling_sendump, vorla_spelling_sendump_end},
};

}  // namespace

bool PocketsphinxSpellingModel::appliesTo(const std::filesystem::path& acousticModel) {
  // A model with no readable mdef is treated as not matching.
  std::ifstream in(acousticModel / "mdef", std::ios::binary);
  if (!in) return false;
  const std::string definition((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return fingerprint(definition) == spelling_model::kSourceDefinition;
}

std::vector<std::string> PocketsphinxSpellingModel::write() {
  std::string folder = (std::filesystem::temp_directory_path() / "vorla-spelling-model-XXXXXX").string();
  // mkdtemp overwrites the XXXXXX in place, so it needs the string's writable buffer; on failure
  // folder_ stays empty and the destructor removes nothing.
  if (!mkdtemp(folder.data())) return {};
  // folder_ is set before any file is written, so a write that fails midway still leaves the
  // partial folder for the destructor to remove.
  folder_ = folder;
  std::vector<std::string> arguments;
  for (const auto& file : kFiles) {
    const auto path = folder_ / file.name;
    std::ofstream out(path, std::ios::binary);
    out.write(file.begin, file.end - file.begin);
    if (!out.flush()) return {};
    arguments.push_back(file.argument);
    // Four files give eight strings, such as "-mean" followed by "<folder>/means".
    arguments.push_back(path.string());
  }
  return arguments;
}

PocketsphinxSpellingModel::~PocketsphinxSpellingModel() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code error;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, error);
}

}  // namespace vorla::platform
