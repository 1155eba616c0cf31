#include "platform/speech/pocketsphinx_speech_recognizer.h"

#include <pocketsphinx.h>
#include <sphinxbase/feat.h>
#include <sphinxbase/jsgf.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/speech/pocketsphinx_spelling_model.h"

namespace vorla::platform {
namespace {

constexpr double kDecoderSampleRate = 16000;
constexpr double kPollSeconds = 0.05;
constexpr size_t kStepSamples = 800;  // 0.05 s at the decoder's rate
// Audio kept to decode an utterance whole: from a little before its speech, up to a limit.
constexpr double kSpeechMarginSeconds = 0.5;
constexpr double kKeptSeconds = 30;
// A hypothesis that holds this long (a pause in the spelling) is reported as a partial result.
constexpr double kStablePartialSeconds = 0.8;
// Quiet this long after speech ends the recognition with its final result.
constexpr double kEndOfSpeechSeconds = 1.5;

// A spoken letter or digit: the dictionary's word, its pronunciations (CMU phones) as people say
// them, and what it writes.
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
      {"H", {"EY CH", "HH EY CH"}, 'H'},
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
      {"W", {"D AH B AH L Y UW", "D AH B AH Y UW", "D AH B Y UW"}, 'W'},
      {"X", {"EH K S"}, 'X'},
      {"Y", {"W AY"}, 'Y'},
      {"Z", {"Z IY", "Z EH D"}, 'Z'},
      {"ZERO", {"Z IH R OW", "Z IY R OW"}, '0'},
      {"ONE", {"W AH N", "HH W AH N"}, '1'},
      {"TWO", {"T UW"}, '2'},
      {"THREE", {"TH R IY"}, '3'},
      {"FOUR", {"F AO R", "F OW R"}, '4'},
      {"FIVE", {"F AY V"}, '5'},
      {"SIX", {"S IH K S"}, '6'},
      {"SEVEN", {"S EH V AH N", "S EH V IH N"}, '7'},
      {"EIGHT", {"EY T"}, '8'},
      {"NINE", {"N AY N"}, '9'},
  };
  return words;
}

// The words that the spelling may use, in the order of spelledWords().
std::vector<const SpelledWord*> wordsOf(const PocketsphinxSpelling& spelling) {
  std::vector<const SpelledWord*> words;
  for (const auto& word : spelledWords()) {
    if (spelling.characters.find(word.character) != std::string::npos) words.push_back(&word);
  }
  return words;
}

// The pronunciations of a word within the spelling: a zero is also "oh" where no letter O can be meant.
std::vector<std::string> pronunciationsOf(const SpelledWord& word, const PocketsphinxSpelling& spelling) {
  std::vector<std::string> pronunciations(word.pronunciations.begin(), word.pronunciations.end());
  if (word.character == '0' && spelling.characters.find('O') == std::string::npos)
    pronunciations.push_back("OW");
  return pronunciations;
}

std::string spellingGrammar(const PocketsphinxSpelling& spelling) {
  std::string grammar = "#JSGF V1.0;\ngrammar spelling;\npublic <spelling> = ";
  if (spelling.length == 0) {
    grammar += "<character>+";
  } else {
    for (size_t i = 0; i < spelling.length; ++i) grammar += i ? " <character>" : "<character>";
  }
  grammar += ";\n<character> = ";
  bool first = true;
  for (const auto* word : wordsOf(spelling)) {
    if (!first) grammar += " | ";
    grammar += word->word;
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

// Samples in [-1, 1] as the decoder takes them, scaled by `gain`.
std::vector<int16_t> quantised(const float* samples, size_t count, double gain = 1) {
  std::vector<int16_t> out(count);
  for (size_t i = 0; i < count; ++i)
    out[i] = static_cast<int16_t>(std::lround(std::clamp(samples[i] * gain, -1.0, 1.0) * 32767));
  return out;
}

// The audio brought to one level: its loud stretches (the 95th percentile of 20 ms frames' RMS) at
// a set level. The decoder's noise removal and speech detection work with absolute levels, so a
// quiet speaker or microphone would otherwise be heard differently. Scaled before it is quantised,
// so a quiet recording loses no detail; the gain is bounded, so near-silence stays quiet.
std::vector<int16_t> atSpeechLevel(const float* samples, size_t count) {
  constexpr size_t kFrameSamples = 320;  // 20 ms
  constexpr double kSpeechLevel = 0.15;
  constexpr double kMaximumGain = 16;
  constexpr double kMinimumGain = 0.25;
  std::vector<double> levels;
  for (size_t at = 0; at + kFrameSamples <= count; at += kFrameSamples) {
    double energy = 0;
    for (size_t i = at; i < at + kFrameSamples; ++i) energy += static_cast<double>(samples[i]) * samples[i];
    levels.push_back(std::sqrt(energy / kFrameSamples));
  }
  double gain = 1;
  if (!levels.empty()) {
    const auto loud = levels.begin() + static_cast<std::ptrdiff_t>(levels.size() * 95 / 100);
    std::nth_element(levels.begin(), loud, levels.end());
    if (*loud > 0) gain = std::clamp(kSpeechLevel / *loud, kMinimumGain, kMaximumGain);
  }
  return quantised(samples, count, gain);
}

SpeechRecognitionResult resultOf(const std::string& text, bool isFinal) {
  SpeechRecognitionResult result;
  result.isFinal = isFinal;
  result.bestTranscription.formattedString = text;
  if (!text.empty()) result.bestTranscription.segments.push_back({text, {0, text.size()}});
  return result;
}

// Mixes down to one channel and resamples to the decoder's rate, linearly, across buffers; samples
// stay in [-1, 1] until the decoder takes them. Faster
// audio is low-passed first: what lies above the decoder's band would otherwise fold back into it.
class Resampler {
 public:
  void append(const AudioBuffer& buffer, std::vector<float>& out) {
    const uint32_t channels = std::max<uint32_t>(1, buffer.format.channelCount);
    const double rate = buffer.format.sampleRate > 0 ? buffer.format.sampleRate : kDecoderSampleRate;
    if (rate != rate_) {
      rate_ = rate;
      pending_.clear();
      position_ = 0;
      history_.assign(rate_ > kDecoderSampleRate ? kLowPassTaps : 0, 0.0f);
      next_ = 0;
      lowPass_ = lowPassFilter(0.45 * kDecoderSampleRate / rate_);
    }
    for (size_t frame = 0; frame + channels <= buffer.samples.size(); frame += channels) {
      float sum = 0;
      for (uint32_t c = 0; c < channels; ++c) sum += buffer.samples[frame + c];
      pending_.push_back(filtered(sum / static_cast<float>(channels)));
    }
    const double step = rate_ / kDecoderSampleRate;
    while (position_ + 1 < static_cast<double>(pending_.size())) {
      const auto at = static_cast<size_t>(position_);
      const double fraction = position_ - static_cast<double>(at);
      const double value = pending_[at] * (1 - fraction) + pending_[at + 1] * fraction;
      out.push_back(static_cast<float>(std::clamp(value, -1.0, 1.0)));
      position_ += step;
    }
    const auto used = std::min(pending_.size(), static_cast<size_t>(position_));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
    position_ -= static_cast<double>(used);
  }

 private:
  static constexpr size_t kLowPassTaps = 65;

  // A windowed-sinc low-pass with the cut-off as a fraction of the input rate.
  static std::vector<float> lowPassFilter(double cutoff) {
    std::vector<float> taps(kLowPassTaps);
    const double middle = (kLowPassTaps - 1) / 2.0;
    double sum = 0;
    for (size_t i = 0; i < kLowPassTaps; ++i) {
      const double x = static_cast<double>(i) - middle;
      const double sinc = x == 0 ? 2 * cutoff : std::sin(2 * M_PI * cutoff * x) / (M_PI * x);
      const double window = 0.54 - 0.46 * std::cos(2 * M_PI * static_cast<double>(i) / (kLowPassTaps - 1));
      taps[i] = static_cast<float>(sinc * window);
      sum += taps[i];
    }
    for (auto& tap : taps) tap = static_cast<float>(tap / sum);
    return taps;
  }

  float filtered(float sample) {
    if (history_.empty()) return sample;
    history_[next_] = sample;
    next_ = (next_ + 1) % history_.size();
    float value = 0;
    for (size_t i = 0; i < history_.size(); ++i)
      value += lowPass_[i] * history_[(next_ + i) % history_.size()];
    return value;
  }

  double rate_ = kDecoderSampleRate;
  std::vector<float> pending_;
  double position_ = 0;
  std::vector<float> lowPass_;
  std::vector<float> history_;
  size_t next_ = 0;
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
  std::string load(const std::filesystem::path& acousticModel, const PocketsphinxSpelling& spelling) {
    if (!isModelInstalled(acousticModel)) return "No speech model at " + acousticModel.string();
    if (wordsOf(spelling).empty()) return "Nothing to spell: no letter or digit";
    // The dictionary holds only the grammar's words, in a private file read by the decoder's set-up.
    std::string dictionaryPath = (std::filesystem::temp_directory_path() / "vorla-spelling-XXXXXX").string();
    const int fd = mkstemp(dictionaryPath.data());
    if (fd < 0) return "Cannot write the speech dictionary";
    close(fd);
    {
      std::ofstream dictionary(dictionaryPath);
      for (const auto* word : wordsOf(spelling)) {
        const auto pronunciations = pronunciationsOf(*word, spelling);
        for (size_t i = 0; i < pronunciations.size(); ++i) {
          dictionary << word->word;
          if (i > 0) dictionary << '(' << i + 1 << ')';
          dictionary << ' ' << pronunciations[i] << '\n';
        }
      }
    }
    const std::string model = acousticModel.string();
    // Spelled letters are short words with pauses between them: the default penalties let the decoder
    // insert letters into the pauses and split one letter into two (a spelled "K" heard as "K EIGHT").
    // A low phone insertion probability and a likely silence word keep one letter to one spoken letter.
    std::vector<std::string> arguments = {"-hmm",   model,       "-dict",     dictionaryPath,
                                          "-logfn", "/dev/null", "-samprate", "16000",
                                          "-pip",   "0.1",       "-silprob",  "1.0"};
    // The model as adapted to spelled codes, where it was made from this one.
    PocketsphinxSpellingModel adapted;
    if (PocketsphinxSpellingModel::appliesTo(acousticModel)) {
      const auto files = adapted.write();
      arguments.insert(arguments.end(), files.begin(), files.end());
    }
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    config = cmd_ln_parse_r(nullptr, ps_args(), static_cast<int32>(argv.size()), argv.data(), TRUE);
    if (config) decoder = ps_init(config);
    std::filesystem::remove(dictionaryPath);
    if (!decoder) return "The speech model at " + model + " cannot be read";
    // Built here rather than by ps_set_jsgf_string(), which never frees the parsed grammar.
    const std::string grammarText = spellingGrammar(spelling);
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

// A recognition. Only its recogniser's queue and its handle hold it; it never holds the recogniser,
// which waits for its queue's work on the recognition before it goes.
class PocketsphinxSpeechRecognizer::Task final : public SpeechRecognitionTask,
                                                 public std::enable_shared_from_this<Task> {
 public:
  Task(PocketsphinxSpeechRecognizer& recognizer, std::shared_ptr<SpeechAudioBufferRecognitionRequest> request,
       ResultHandler handler)
      : recognizer_(&recognizer), request_(std::move(request)), handler_(std::move(handler)) {}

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
      if (auto error = loading->load(recognizer_->acousticModel_, recognizer_->spelling_); !error.empty()) {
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
    for (const auto& buffer : request_->takeBuffers()) resampler_.append(buffer, pending_);
    // The audio is decoded in steps of a fixed length, whatever size and pace it came in: what is
    // heard depends only on the audio, not on how busy the machine was.
    size_t at = 0;
    while (pending_.size() - at >= kStepSamples || ((finishing || audioEnded) && at < pending_.size())) {
      const size_t length = std::min(kStepSamples, pending_.size() - at);
      const std::vector<int16_t> step = quantised(pending_.data() + at, length);
      if (ps_process_raw(ps, step.data(), length, FALSE, FALSE) < 0) return fail("Speech decoding failed");
      at += length;
      processed_ += length;
      keep(pending_.data() + at - length, length);
      if (listen(ps)) {
        pending_.clear();
        return;
      }
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
    if (finishing || audioEnded) return end(ps);
    // Under the lock that cancel() takes: a recognition cancelled as its recogniser goes posts
    // nothing more to the recogniser's queue.
    std::lock_guard lock(mutex_);
    if (!cancelled_)
      recognizer_->queue_.asyncAfter(kPollSeconds, [self = shared_from_this()] { self->poll(); });
  }

 private:
  // After each step of audio: reports a partial result once the hypothesis has held a while, and
  // ends the recognition once the speaker has gone quiet. True when it has ended.
  bool listen(ps_decoder_t* ps) {
    if (ps_get_in_speech(ps)) {
      if (!heardSpeech_) firstSpeech_ = processed_;
      heardSpeech_ = true;
      lastSpeech_ = processed_;
    }
    const std::string text = spelledText(ps_get_hyp(ps, nullptr));
    if (text != hypothesis_) {
      hypothesis_ = text;
      hypothesisSince_ = processed_;
      reported_ = false;
    }
    if (!reported_ && !hypothesis_.empty() && request_->shouldReportPartialResults() &&
        isComplete(hypothesis_) && seconds(processed_ - hypothesisSince_) >= kStablePartialSeconds) {
      reported_ = true;
      // The reported text comes from the whole utterance so far; live decoding then goes on.
      ps_end_utt(ps);
      const std::string partial = decodeWhole(ps);
      if (ps_start_utt(ps) < 0) {
        fail("Speech recognition cannot start");
        return true;
      }
      for (size_t at = 0; at < utterance_.size(); at += kStepSamples) {
        const size_t length = std::min(kStepSamples, utterance_.size() - at);
        const std::vector<int16_t> step = quantised(utterance_.data() + at, length);
        ps_process_raw(ps, step.data(), length, FALSE, FALSE);
      }
      post(resultOf(partial.empty() ? hypothesis_ : partial, false), std::nullopt);
    }
    if (heardSpeech_ && seconds(processed_ - lastSpeech_) >= kEndOfSpeechSeconds) {
      end(ps);
      return true;
    }
    return false;
  }

  void end(ps_decoder_t* ps) {
    ps_end_utt(ps);
    recognizer_->utteranceOwner_ = nullptr;
    std::string final = spelledText(ps_get_hyp(ps, nullptr));
    if (final.empty()) return fail("No speech detected");
    if (const std::string whole = decodeWhole(ps); !whole.empty()) final = whole;
    post(resultOf(final, true), std::nullopt);
  }

  // The utterance's audio for decoding it whole: the last stretch of it, as a spelling is short.
  void keep(const float* samples, size_t count) {
    utterance_.insert(utterance_.end(), samples, samples + count);
    const auto limit = static_cast<size_t>(kKeptSeconds * kDecoderSampleRate);
    if (utterance_.size() > limit) {
      utterance_.erase(utterance_.begin(),
                       utterance_.begin() + static_cast<std::ptrdiff_t>(utterance_.size() - limit));
    }
  }

  // A spelling of fixed length is reported only once it has all its characters.
  bool isComplete(const std::string& text) const {
    const size_t length = recognizer_->spelling_.length;
    return length == 0 || text.size() >= length;
  }

  // The utterance decoded again in one piece, from just before the speech began, outside any open
  // utterance, at one speech level. Its cepstral mean is taken over the whole of it rather than
  // carried over from earlier audio: the loudness and colour of the voice and microphone no longer
  // sway which letter is heard.
  std::string decodeWhole(ps_decoder_t* ps) {
    const auto margin = static_cast<uint64_t>(kSpeechMarginSeconds * kDecoderSampleRate);
    const uint64_t utteranceStart = processed_ - utterance_.size();
    const uint64_t from = std::max(utteranceStart, firstSpeech_ > margin ? firstSpeech_ - margin : 0);
    const auto skip = static_cast<std::ptrdiff_t>(from - utteranceStart);
    feat_t* features = ps_get_feat(ps);
    const cmn_type_t liveNormalisation = features->cmn;
    features->cmn = CMN_BATCH;
    const std::vector<int16_t> audio =
        atSpeechLevel(utterance_.data() + skip, utterance_.size() - static_cast<size_t>(skip));
    std::string text;
    if (ps_start_utt(ps) == 0) {
      ps_process_raw(ps, audio.data(), audio.size(), FALSE, TRUE);
      ps_end_utt(ps);
      text = spelledText(ps_get_hyp(ps, nullptr));
    }
    features->cmn = liveNormalisation;
    return text;
  }

  static double seconds(uint64_t samples) { return static_cast<double>(samples) / kDecoderSampleRate; }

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

  PocketsphinxSpeechRecognizer* const recognizer_;
  const std::shared_ptr<SpeechAudioBufferRecognitionRequest> request_;
  const ResultHandler handler_;
  mutable std::mutex mutex_;
  bool finishing_ = false;
  bool cancelled_ = false;
  // Only touched on the recogniser's queue.
  Resampler resampler_;
  std::vector<float> pending_;
  std::vector<float> utterance_;
  uint64_t processed_ = 0;
  bool heardSpeech_ = false;
  uint64_t lastSpeech_ = 0;
  uint64_t firstSpeech_ = 0;
  std::string hypothesis_;
  uint64_t hypothesisSince_ = 0;
  bool reported_ = false;
};

// What the host holds of a recognition: the recognition and its recogniser, which thereby lasts as
// long as any of its tasks does.
class PocketsphinxSpeechRecognizer::Handle final : public SpeechRecognitionTask {
 public:
  Handle(std::shared_ptr<PocketsphinxSpeechRecognizer> recognizer, std::shared_ptr<Task> task)
      : recognizer_(std::move(recognizer)), task_(std::move(task)) {}

  void finish() override { task_->finish(); }
  void cancel() override { task_->cancel(); }

 private:
  const std::shared_ptr<PocketsphinxSpeechRecognizer> recognizer_;
  const std::shared_ptr<Task> task_;
};

PocketsphinxSpeechRecognizer::PocketsphinxSpeechRecognizer(std::string localeIdentifier,
                                                           std::filesystem::path acousticModel,
                                                           PocketsphinxSpelling spelling)
    : localeIdentifier_(std::move(localeIdentifier)),
      acousticModel_(std::move(acousticModel)),
      spelling_(std::move(spelling)) {}

// The host let go of the recogniser and of all its tasks: a recognition still under way is over.
// Its queue is then joined (a member), so nothing of it runs after this returns: the host may end
// the process right away.
PocketsphinxSpeechRecognizer::~PocketsphinxSpeechRecognizer() {
  std::lock_guard lock(mutex_);
  if (auto current = current_.lock()) current->cancel();
}

bool PocketsphinxSpeechRecognizer::isAvailable() const {
  return localeIdentifier_.starts_with("en") && isModelInstalled(acousticModel_);
}

std::shared_ptr<SpeechRecognitionTask> PocketsphinxSpeechRecognizer::recognitionTask(
    std::shared_ptr<SpeechAudioBufferRecognitionRequest> request, ResultHandler handler) {
  auto task = std::make_shared<Task>(*this, std::move(request), std::move(handler));
  {
    // One decoder, one recognition at a time.
    std::lock_guard lock(mutex_);
    if (auto previous = current_.lock()) previous->cancel();
    current_ = task;
  }
  queue_.async([task] { task->poll(); });
  return std::make_shared<Handle>(shared_from_this(), task);
}

bool PocketsphinxSpeechRecognizer::isModelInstalled(const std::filesystem::path& acousticModel) {
  std::error_code error;
  return std::filesystem::is_regular_file(acousticModel / "mdef", error);
}

SpeechRecognizer::Provider PocketsphinxSpeechRecognizer::provider(std::filesystem::path acousticModel) {
  return provider(PocketsphinxSpelling{}, std::move(acousticModel));
}

SpeechRecognizer::Provider PocketsphinxSpeechRecognizer::provider(PocketsphinxSpelling spelling,
                                                                  std::filesystem::path acousticModel) {
  return [spelling = std::move(spelling), acousticModel = std::move(acousticModel)](
             const std::string& localeIdentifier) -> std::shared_ptr<SpeechRecognizer> {
    if (!localeIdentifier.starts_with("en")) return nullptr;
    return std::make_shared<PocketsphinxSpeechRecognizer>(localeIdentifier, acousticModel, spelling);
  };
}

}  // namespace vorla::platform
