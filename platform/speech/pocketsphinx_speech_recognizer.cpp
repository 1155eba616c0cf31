#include "platform/speech/pocketsphinx_speech_recognizer.h"

#include <pocketsphinx.h>
#include <sphinxbase/jsgf.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace vorla::platform {
namespace {

constexpr double kDecoderSampleRate = 16000;
constexpr double kPollSeconds = 0.05;
// A hypothesis that holds this long (a pause in the spelling) is reported as a partial result.
constexpr double kStablePartialSeconds = 0.8;
// Quiet this long after speech ends the recognition with its final result.
constexpr double kEndOfSpeechSeconds = 1.5;

// A spoken letter or digit: the grammar's word, its pronunciations (CMU phones), what it writes.
struct SpelledWord {
  const char* word;
  std::vector<const char*> pronunciations;
  char character;
};

const std::vector<SpelledWord>& spelledWords() {
  static const std::vector<SpelledWord> words = {
      {"A", {"EY"}, 'A'},
      {"B", {"B IY"}, 'B'},
      {"C", {"S IY"}, 'C'},
      {"D", {"D IY"}, 'D'},
      {"E", {"IY"}, 'E'},
      {"F", {"EH F"}, 'F'},
      {"G", {"JH IY"}, 'G'},
      {"H", {"EY CH"}, 'H'},
      {"I", {"AY"}, 'I'},
      {"J", {"JH EY"}, 'J'},
      {"K", {"K EY"}, 'K'},
      {"L", {"EH L"}, 'L'},
      {"M", {"EH M"}, 'M'},
      {"N", {"EH N"}, 'N'},
      {"O", {"OW"}, 'O'},
      {"P", {"P IY"}, 'P'},
      {"Q", {"K Y UW"}, 'Q'},
      {"R", {"AA R"}, 'R'},
      {"S", {"EH S"}, 'S'},
      {"T", {"T IY"}, 'T'},
      {"U", {"Y UW"}, 'U'},
      {"V", {"V IY"}, 'V'},
      {"W", {"D AH B AH L Y UW", "D AH B AH Y UW"}, 'W'},
      {"X", {"EH K S"}, 'X'},
      {"Y", {"W AY"}, 'Y'},
      {"Z", {"Z IY", "Z EH D"}, 'Z'},
      {"ZERO", {"Z IH R OW", "Z IY R OW"}, '0'},
      {"ONE", {"W AH N"}, '1'},
      {"TWO", {"T UW"}, '2'},
      {"THREE", {"TH R IY"}, '3'},
      {"FOUR", {"F AO R"}, '4'},
      {"FIVE", {"F AY V"}, '5'},
      {"SIX", {"S IH K S"}, '6'},
      {"SEVEN", {"S EH V AH N"}, '7'},
      {"EIGHT", {"EY T"}, '8'},
      {"NINE", {"N AY N"}, '9'},
  };
  return words;
}

std::string spellingGrammar() {
  std::string grammar = "#JSGF V1.0;\ngrammar spelling;\npublic <spelling> = <character>+;\n<character> = ";
  bool first = true;
  for (const auto& word : spelledWords()) {
    if (!first) grammar += " | ";
    grammar += word.word;
    first = false;
  }
  return grammar + ";\n";
}

// "B ONE C" -> "B1C"; words outside the grammar (fillers, silence) write nothing.
std::string spelledText(const char* hypothesis) {
  std::string text;
  if (!hypothesis) return text;
  std::string word;
  auto flush = [&] {
    for (const auto& spelled : spelledWords()) {
      if (word == spelled.word) text += spelled.character;
    }
    word.clear();
  };
  for (const char* c = hypothesis; *c; ++c) {
    if (*c == ' ') {
      flush();
    } else {
      word += *c;
    }
  }
  flush();
  return text;
}

SpeechRecognitionResult resultOf(const std::string& text, bool isFinal) {
  SpeechRecognitionResult result;
  result.isFinal = isFinal;
  result.bestTranscription.formattedString = text;
  if (!text.empty()) result.bestTranscription.segments.push_back({text, {0, text.size()}});
  return result;
}

// Mixes down to one channel and resamples to the decoder's rate, linearly, across buffers.
class Resampler {
 public:
  void append(const AudioBuffer& buffer, std::vector<int16_t>& out) {
    const uint32_t channels = std::max<uint32_t>(1, buffer.format.channelCount);
    const double rate = buffer.format.sampleRate > 0 ? buffer.format.sampleRate : kDecoderSampleRate;
    if (rate != rate_) {
      rate_ = rate;
      pending_.clear();
      position_ = 0;
    }
    for (size_t frame = 0; frame + channels <= buffer.samples.size(); frame += channels) {
      float sum = 0;
      for (uint32_t c = 0; c < channels; ++c) sum += buffer.samples[frame + c];
      pending_.push_back(sum / static_cast<float>(channels));
    }
    const double step = rate_ / kDecoderSampleRate;
    while (position_ + 1 < static_cast<double>(pending_.size())) {
      const auto at = static_cast<size_t>(position_);
      const double fraction = position_ - static_cast<double>(at);
      const double value = pending_[at] * (1 - fraction) + pending_[at + 1] * fraction;
      out.push_back(static_cast<int16_t>(std::lround(std::clamp(value, -1.0, 1.0) * 32767)));
      position_ += step;
    }
    const auto used = std::min(pending_.size(), static_cast<size_t>(position_));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
    position_ -= static_cast<double>(used);
  }

 private:
  double rate_ = kDecoderSampleRate;
  std::vector<float> pending_;
  double position_ = 0;
};

}  // namespace

struct PocketsphinxSpeechRecognizer::Decoder {
  cmd_ln_t* config = nullptr;
  ps_decoder_t* decoder = nullptr;

  ~Decoder() {
    if (decoder) ps_free(decoder);
    if (config) cmd_ln_free_r(config);
  }

  // Empty on success, else what went wrong.
  std::string load(const std::filesystem::path& acousticModel) {
    if (!isModelInstalled(acousticModel)) return "No speech model at " + acousticModel.string();
    // The dictionary holds only the grammar's words, in a private file read by the decoder's set-up.
    std::string dictionaryPath = (std::filesystem::temp_directory_path() / "vorla-spelling-XXXXXX").string();
    const int fd = mkstemp(dictionaryPath.data());
    if (fd < 0) return "Cannot write the speech dictionary";
    close(fd);
    {
      std::ofstream dictionary(dictionaryPath);
      for (const auto& word : spelledWords()) {
        for (size_t i = 0; i < word.pronunciations.size(); ++i) {
          dictionary << word.word;
          if (i > 0) dictionary << '(' << i + 1 << ')';
          dictionary << ' ' << word.pronunciations[i] << '\n';
        }
      }
    }
    const std::string model = acousticModel.string();
    // Spelled letters are short words with pauses between them: the default penalties let the decoder
    // insert letters into the pauses and split one letter into two (a spelled "K" heard as "K EIGHT").
    // A low phone insertion probability and a likely silence word keep one letter to one spoken letter.
    config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.c_str(), "-dict", dictionaryPath.c_str(),
                         "-logfn", "/dev/null", "-samprate", "16000", "-pip", "0.01", "-silprob", "1.0",
                         nullptr);
    if (config) decoder = ps_init(config);
    std::filesystem::remove(dictionaryPath);
    if (!decoder) return "The speech model at " + model + " cannot be read";
    // Built here rather than by ps_set_jsgf_string(), which never frees the parsed grammar.
    const std::string grammarText = spellingGrammar();
    jsgf_t* grammar = jsgf_parse_string(grammarText.c_str(), nullptr);
    jsgf_rule_t* rule = grammar ? jsgf_get_public_rule(grammar) : nullptr;
    fsg_model_t* fsg = rule ? jsgf_build_fsg(grammar, rule, ps_get_logmath(decoder),
                                             static_cast<float32>(cmd_ln_float32_r(config, "-lw")))
                            : nullptr;
    const bool set =
        fsg && ps_set_fsg(decoder, "spelling", fsg) == 0 && ps_set_search(decoder, "spelling") == 0;
    if (fsg) fsg_model_free(fsg);
    if (grammar) jsgf_grammar_free(grammar);
    if (!set) return "The spelling grammar cannot be set";
    return {};
  }
};

class PocketsphinxSpeechRecognizer::Task final : public SpeechRecognitionTask,
                                                 public std::enable_shared_from_this<Task> {
 public:
  Task(std::shared_ptr<PocketsphinxSpeechRecognizer> recognizer,
       std::shared_ptr<SpeechAudioBufferRecognitionRequest> request, ResultHandler handler)
      : recognizer_(std::move(recognizer)), request_(std::move(request)), handler_(std::move(handler)) {}

  void finish() override {
    std::lock_guard lock(mutex_);
    finishing_ = true;
  }

  void cancel() override {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
  }

  bool isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }

  // On the recogniser's queue, every few hundredths of a second until the recognition ends.
  void poll() {
    bool finishing = false;
    if (isCancelled()) return endQuietly();
    {
      std::lock_guard lock(mutex_);
      finishing = finishing_;
    }
    auto& decoder = recognizer_->decoder_;
    if (!decoder) {
      auto loading = std::make_unique<Decoder>();
      if (auto error = loading->load(recognizer_->acousticModel_); !error.empty()) {
        return fail(error);
      }
      decoder = std::move(loading);
    }
    ps_decoder_t* ps = decoder->decoder;
    if (recognizer_->utteranceOwner_ != this) {
      // A task cancelled before it saw so leaves its utterance open.
      if (recognizer_->utteranceOwner_) ps_end_utt(ps);
      if (ps_start_utt(ps) < 0) return fail("Speech recognition cannot start");
      recognizer_->utteranceOwner_ = this;
    }
    const bool audioEnded = request_->isAudioEnded();
    std::vector<int16_t> samples;
    for (const auto& buffer : request_->takeBuffers()) resampler_.append(buffer, samples);
    if (!samples.empty()) {
      if (ps_process_raw(ps, samples.data(), samples.size(), FALSE, FALSE) < 0)
        return fail("Speech decoding failed");
      processed_ += samples.size();
    }
    if (ps_get_in_speech(ps)) {
      heardSpeech_ = true;
      lastSpeech_ = processed_;
    }
    const std::string text = spelledText(ps_get_hyp(ps, nullptr));
    if (text != hypothesis_) {
      hypothesis_ = text;
      hypothesisSince_ = processed_;
      reported_ = false;
    }
    const auto seconds = [](uint64_t samples) { return static_cast<double>(samples) / kDecoderSampleRate; };
    if (!reported_ && !hypothesis_.empty() && request_->shouldReportPartialResults() &&
        seconds(processed_ - hypothesisSince_) >= kStablePartialSeconds) {
      reported_ = true;
      post(resultOf(hypothesis_, false), std::nullopt);
    }
    const bool quietAfterSpeech = heardSpeech_ && seconds(processed_ - lastSpeech_) >= kEndOfSpeechSeconds;
    if (finishing || audioEnded || quietAfterSpeech) {
      ps_end_utt(ps);
      recognizer_->utteranceOwner_ = nullptr;
      const std::string final = spelledText(ps_get_hyp(ps, nullptr));
      if (final.empty()) return fail("No speech detected");
      return post(resultOf(final, true), std::nullopt);
    }
    recognizer_->queue_.asyncAfter(kPollSeconds, [self = shared_from_this()] { self->poll(); });
  }

 private:
  void endQuietly() {
    if (recognizer_->utteranceOwner_ != this) return;
    ps_end_utt(recognizer_->decoder_->decoder);
    recognizer_->utteranceOwner_ = nullptr;
  }

  void fail(const std::string& message) {
    endQuietly();
    post(std::nullopt, SpeechRecognitionError{message});
  }

  void post(std::optional<SpeechRecognitionResult> result, std::optional<SpeechRecognitionError> error) {
    if (!handler_) return;
    DispatchQueue::main().async(
        [weak = weak_from_this(), handler = handler_, result = std::move(result), error = std::move(error)] {
          // A cancelled task's results are dropped even when already on their way.
          auto self = weak.lock();
          if (self && self->isCancelled()) return;
          handler(result, error);
        });
  }

  const std::shared_ptr<PocketsphinxSpeechRecognizer> recognizer_;
  const std::shared_ptr<SpeechAudioBufferRecognitionRequest> request_;
  const ResultHandler handler_;
  mutable std::mutex mutex_;
  bool finishing_ = false;
  bool cancelled_ = false;
  // Only touched on the recogniser's queue.
  Resampler resampler_;
  uint64_t processed_ = 0;
  bool heardSpeech_ = false;
  uint64_t lastSpeech_ = 0;
  std::string hypothesis_;
  uint64_t hypothesisSince_ = 0;
  bool reported_ = false;
};

PocketsphinxSpeechRecognizer::PocketsphinxSpeechRecognizer(std::string localeIdentifier,
                                                           std::filesystem::path acousticModel)
    : localeIdentifier_(std::move(localeIdentifier)), acousticModel_(std::move(acousticModel)) {}

PocketsphinxSpeechRecognizer::~PocketsphinxSpeechRecognizer() = default;

bool PocketsphinxSpeechRecognizer::isAvailable() const {
  return localeIdentifier_.starts_with("en") && isModelInstalled(acousticModel_);
}

std::shared_ptr<SpeechRecognitionTask> PocketsphinxSpeechRecognizer::recognitionTask(
    std::shared_ptr<SpeechAudioBufferRecognitionRequest> request, ResultHandler handler) {
  auto task = std::make_shared<Task>(shared_from_this(), std::move(request), std::move(handler));
  {
    // One decoder, one recognition at a time.
    std::lock_guard lock(mutex_);
    if (auto previous = current_.lock()) previous->cancel();
    current_ = task;
  }
  queue_.async([task] { task->poll(); });
  return task;
}

bool PocketsphinxSpeechRecognizer::isModelInstalled(const std::filesystem::path& acousticModel) {
  std::error_code error;
  return std::filesystem::is_regular_file(acousticModel / "mdef", error);
}

SpeechRecognizer::Provider PocketsphinxSpeechRecognizer::provider(std::filesystem::path acousticModel) {
  return [acousticModel = std::move(acousticModel)](
             const std::string& localeIdentifier) -> std::shared_ptr<SpeechRecognizer> {
    if (!localeIdentifier.starts_with("en")) return nullptr;
    return std::make_shared<PocketsphinxSpeechRecognizer>(localeIdentifier, acousticModel);
  };
}

}  // namespace vorla::platform
