#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace vorla::examples {

// The documents part of the demo journey: captures both sides of a generated identity card through
// the library's pages, writes a PNG of every screen on the way, then uploads the pages and has the
// service verify them. Starts on the main queue, which must be running; `done` comes there too, with
// whether anything failed. Returns false, without starting, when it has run before in this process.
bool walkDocuments(std::function<void(bool failed)> done);
// The camera the documents part films the card with, as a camera setting ("video:card.mp4"); without
// one it films the generated card, unless the host installed a camera and no real engines run.
// The cameras installed before are back in place when the part ends. False for an unreadable setting.
bool setDocumentsCamera(const std::string& setting);

// A person at the window presses the pages' buttons: the walk only watches and writes the screens.
void letPersonPress();

// The folder that every part of the demo writes its screens to: VORLA_DEMO_SCREENS, or a new
// temporary folder made on first use.
std::filesystem::path demoScreensFolder();

}  // namespace vorla::examples
