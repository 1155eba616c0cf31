// A host program: for now it shows what the platform layer of the library does on this machine.
#include <cstdio>

#include "platform/console/console.h"
#include "platform/device/device.h"
#include "platform/dispatch/dispatch_queue.h"
#include "platform/dispatch/timer.h"
#include "platform/image/image.h"

using namespace vorla::platform;

int main() {
  Console::print("Vorla demo host");
  Console::print("device: " + Device::systemName() + " " + Device::systemVersion() + " on " +
                 Device::machineIdentifier());
  Console::print("vendor identifier: " + Device::vendorIdentifier());

  const Image image = Image::filled(640, 480, BGRA{40, 120, 200, 255});
  Console::print("a 640x480 image encodes to " + std::to_string(image.jpegData(0.9).size()) + " JPEG bytes");

  auto& main = DispatchQueue::main();
  int ticks = 0;
  auto timer = Timer::scheduledTimer(0.1, true, [&](Timer& t) {
    Console::print("tick " + std::to_string(++ticks));
    if (ticks == 3) {
      t.invalidate();
      main.stop();
    }
  });
  main.run();
  Console::print("main loop stopped after three timer ticks");
  return 0;
}
