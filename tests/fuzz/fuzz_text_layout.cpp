// Text layout and drawing on any bytes, as a host's or the service's texts reach a label: lines are
// well-formed UTF-8 without noncharacters, never more than asked, and the context still draws after
// the text.
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "platform/graphics/graphics_context.h"
#include "platform/text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vorla::platform;
  vorla::fuzz::Input input(data, size);
  const auto mode = static_cast<LineBreakMode>(input.byte() % 6);
  const int numberOfLines = input.byte() % 5;
  const double maxWidth = input.byte() % 200;
  const Font font = Font::systemFont(1 + input.byte() % 40);
  const auto alignment = static_cast<TextAlignment>(input.byte() % 5);
  // Layout measures candidate lines repeatedly: longer texts only slow the fuzzer down.
  const std::string text(input.restAsText().substr(0, 400));

  const auto lines = GraphicsContext::textLines(text, font, maxWidth, numberOfLines, mode);
  if (numberOfLines > 0 && lines.size() > static_cast<size_t>(numberOfLines)) std::abort();
  for (const auto& line : lines) {
    if (displayableUTF8(line) != line) std::abort();
  }
  (void)GraphicsContext::measureText(text, font, maxWidth, numberOfLines, mode);

  GraphicsContext context({48, 48}, 1, true);
  context.drawText(text, font, Color::black(), Rect{0, 0, 48, 40}, alignment, numberOfLines, mode);
  context.fill(Rect{0, 44, 48, 4}, Color::white());
  if (context.makeImage().pixelAt(1, 46).r != 255) std::abort();
  return 0;
}
