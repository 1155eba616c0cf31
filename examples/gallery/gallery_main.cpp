// Renders every registered screen state to PNG files.
// Usage: vorla_screen_gallery OUTDIR [FILTER]   (FILTER: only shots whose "group-name" contains it)
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "examples/gallery/gallery.h"
#include "platform/dispatch/dispatch_queue.h"
#include "platform/graphics/view_renderer.h"

namespace vorla::gallery {
namespace {

std::vector<Shot>& shots() {
  static std::vector<Shot> all;
  return all;
}

}  // namespace

Registration::Registration(Shot shot) { shots().push_back(std::move(shot)); }

}  // namespace vorla::gallery

int main(int argc, char** argv) {
  using namespace vorla;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTDIR [FILTER]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path outDir = argv[1];
  const std::string filter = argc > 2 ? argv[2] : "";
  std::filesystem::create_directories(outDir);
  // Screens are driven on the manual clock: a shot advances it itself when its state needs time.
  platform::DispatchQueue::main().setManualClock(true);

  auto ordered = gallery::shots();
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const gallery::Shot& a, const gallery::Shot& b) { return a.group < b.group; });
  int written = 0;
  int failed = 0;
  for (const auto& shot : ordered) {
    const std::string id = shot.group + "-" + shot.name;
    if (!filter.empty() && id.find(filter) == std::string::npos) continue;
    auto window = std::make_shared<platform::Window>();
    window->makeKeyAndVisible();
    shot.show(*window);
    platform::DispatchQueue::main().runUntilIdle();
    const auto file = outDir / (id + ".png");
    if (platform::ViewRenderer::writePNG(*window, file, platform::Screen::main().scale())) {
      std::printf("%s\n", file.c_str());
      ++written;
    } else {
      std::fprintf(stderr, "could not write %s\n", file.c_str());
      ++failed;
    }
    window->setRootViewController(nullptr);
    window->close();
    platform::DispatchQueue::main().runUntilIdle();
  }
  std::printf("%d screens written to %s\n", written, outDir.c_str());
  return failed == 0 ? 0 : 1;
}
