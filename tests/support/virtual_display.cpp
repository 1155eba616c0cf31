/*
 * Runs a private Xvfb server and drives it with external X tools for window tests. start spawns
 * Xvfb and reads the display number it reports through a pipe, and the destructor terminates it.
 * run, launch and finish spawn children whose environment names that display; run collects
 * standard output through a nonblocking pipe and calls a caller's callback between looks. xdotool,
 * findWindow, geometry and screenshot are built on run, and screenshot hands xwd's bytes to
 * decodeXWD, which turns a 24- or 32-bit dump into BGRA pixels. ProgramWindowTest gives each test
 * a display and a scratch folder.
 */
#include "tests/support/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// Last: Xlib's macros (None, Status, True...) must not reach other headers.
#include <X11/Xlib.h>

extern char** environ;

namespace vorla::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kXvfbStartSeconds = 15;
// The time limit of each xdotool or xwd run made by the helpers below; a run past it is killed.
constexpr double kToolSeconds = 20;
// How long one look at a child waits when there is nothing to do meanwhile.
constexpr int kPollMilliseconds = 5;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The environment with DISPLAY set (and WAYLAND_DISPLAY removed) for a child.
std::vector<std::string> childEnvironment(const std::string& display) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=")) continue;
    env.push_back(entry);
  }
  // An empty name, as start passes for Xvfb itself, leaves the child with no DISPLAY at all.
  if (!display.empty()) env.push_back("DISPLAY=" + display);
  return env;
}

// Null-terminated pointers into the strings' buffers, the form posix_spawnp takes; the strings
// must outlive the result and must not be resized.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Spawns the program with its standard output on a pipe (returned in `out`); -1 on failure.
pid_t spawn(std::vector<std::string> argv, const std::string& display, int& out, int extraFd = -1) {
  int fds[2];
  // Both ends are close-on-exec, so the child gets the write end only as its standard output,
  // because dup2 onto a new number clears the flag there.
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (extraFd >= 0) posix_spawn_file_actions_adddup2(&actions, extraFd, extraFd);  // keeps it open
  auto env = childEnvironment(display);
  auto envp = pointers(env);
  auto args = pointers(argv);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  // After this the parent holds only the read end, so reads see end-of-file once the child and
  // whatever inherited its output have exited.
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (failed != 0) {
    ::close(fds[0]);
    return -1;
  }
  out = fds[0];
  ::fcntl(out, F_SETFL, ::fcntl(out, F_GETFL) | O_NONBLOCK);
  return pid;
}

// Four bytes from `at`, most significant first; the casts through uint8_t keep bytes above 127
// from sign-extending. The caller keeps at + 3 inside the string.
uint32_t bigEndian32(const std::string& bytes, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8) |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3]));
}

// The 8-bit value of a channel under its mask.
uint8_t channel(uint32_t pixel, uint32_t mask) {
  if (mask == 0) return 0;
  // Shifts down to the mask's lowest set bit and scales the field to 0..255: mask 0xF800 gives
  // shift 11 and max 31, so field 16 becomes 16 * 255 / 31 = 131 and field 31 becomes 255.
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const uint32_t max = mask >> shift;
  return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / max);
}

}  // namespace

// Falls back to /usr/bin:/bin when PATH is unset; empty entries are skipped, and a file counts
// only if it is executable.
bool programInstalled(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::unique_ptr<VirtualDisplay> VirtualDisplay::start(int width, int height, std::string& whyNot) {
  if (!programInstalled("Xvfb")) {
    whyNot = "Xvfb is not installed";
    return nullptr;
  }
  // Xvfb picks a free display number itself and writes it to this pipe.
  int numberPipe[2];
  // Only the read end is made close-on-exec next; the write end stays inheritable because Xvfb is
  // given its number on the command line.
  if (::pipe(numberPipe) != 0) {
    whyNot = "no pipe";
    return nullptr;
  }
  ::fcntl(numberPipe[0], F_SETFD, FD_CLOEXEC);
  int out = -1;
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  const pid_t pid = spawn({"Xvfb", "-displayfd", std::to_string(numberPipe[1]), "-screen", "0", screen,
                           "-nolisten", "tcp", "-noreset"},
                          "", out, numberPipe[1]);
  ::close(numberPipe[1]);
  if (pid < 0) {
    ::close(numberPipe[0]);
    whyNot = "Xvfb did not start";
    return nullptr;
  }
  ::close(out);
  std::string number;
  const auto started = Clock::now();
  while (secondsSince(started) < kXvfbStartSeconds && number.find('\n') == std::string::npos) {
    pollfd p{numberPipe[0], POLLIN, 0};
    // Polls in 100 ms steps so the 15-second limit is checked even while Xvfb writes nothing.
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[32];
    const ssize_t n = ::read(numberPipe[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<size_t>(n));
  }
  ::close(numberPipe[0]);
  if (number.find('\n') == std::string::npos) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    whyNot = "Xvfb gave no display number";
    return nullptr;
  }
  number.resize(number.find('\n'));
  return std::unique_ptr<VirtualDisplay>(new VirtualDisplay(pid, ":" + number));
}

// SIGTERM, then a blocking wait, so the server is gone and reaped before the object is.
VirtualDisplay::~VirtualDisplay() {
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

// Setting SDL_VIDEODRIVER as well makes SDL in this process pick X11; only windows opened after
// the call are affected.
void VirtualDisplay::useHere() const {
  ::setenv("DISPLAY", name_.c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("SDL_VIDEODRIVER", "x11", 1);
}

// Loops over draining the pipe, checking for exit without blocking, checking the deadline, then
// calling meanwhile or polling. A spawn failure gives the default outcome: not finished, status
// -1, no output.
VirtualDisplay::Outcome VirtualDisplay::run(const std::vector<std::string>& argv, double timeoutSeconds,
                                            const std::function<void()>& meanwhile) const {
  Outcome outcome;
  int out = -1;
  const pid_t pid = spawn(argv, name_, out);
  if (pid < 0) return outcome;
  const auto started = Clock::now();
  bool open = true;
  for (;;) {
    char buffer[65536];
    // Reads until the nonblocking pipe is empty (-1) or at end-of-file (0), so the child never
    // blocks on a full pipe.
    for (ssize_t n; open && (n = ::read(out, buffer, sizeof buffer)) != 0;) {
      if (n < 0) break;  // nothing more for now
      outcome.output.append(buffer, static_cast<size_t>(n));
    }
    int status = 0;
    // Once the child has exited, whatever it wrote after the last read is drained to end-of-file
    // before the outcome is filled in.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      for (ssize_t n; (n = ::read(out, buffer, sizeof buffer)) > 0;)
        outcome.output.append(buffer, static_cast<size_t>(n));
      outcome.finished = true;
      outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    // Past the deadline the child is killed and reaped; finished stays false and the output read
    // so far is kept.
    if (secondsSince(started) > timeoutSeconds) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      break;
    }
    // With meanwhile set, its own duration paces the loop; without it, poll waits for output at
    // most kPollMilliseconds.
    if (meanwhile) {
      meanwhile();
    } else {
      pollfd p{out, POLLIN, 0};
      ::poll(&p, 1, kPollMilliseconds);
    }
  }
  ::close(out);
  return outcome;
}

// Unlike run, this returns as soon as the child starts and uses no pipe; both output files are
// created or truncated. The caller reaps the pid with finish.
int VirtualDisplay::launch(const std::vector<std::string>& argv, const std::string& stdoutFile,
                           const std::string& stderrFile) const {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  auto env = childEnvironment(name_);
  auto envp = pointers(env);
  std::vector<std::string> copy = argv;
  auto args = pointers(copy);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

// Checks every 20 ms without blocking; a timeout of 0, as TearDown passes, kills at once any child
// that has not already exited.
int VirtualDisplay::finish(int pid, double timeoutSeconds) {
  const auto started = Clock::now();
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (secondsSince(started) > timeoutSeconds) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool VirtualDisplay::xdotool(const std::vector<std::string>& arguments,
                             const std::function<void()>& meanwhile) const {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const Outcome outcome = run(argv, kToolSeconds, meanwhile);
  return outcome.finished && outcome.exitStatus == 0;
}

// The title is anchored as a regular expression so only an exact match counts; each attempt is a
// full run, so the search can overrun timeoutSeconds by one tool run.
std::optional<std::string> VirtualDisplay::findWindow(const std::string& title, double timeoutSeconds,
                                                      const std::function<void()>& meanwhile) const {
  const auto started = Clock::now();
  while (secondsSince(started) < timeoutSeconds) {
    const Outcome found =
        run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, kToolSeconds, meanwhile);
    if (found.finished && found.exitStatus == 0) {
      std::string id = found.output.substr(0, found.output.find('\n'));
      if (!id.empty()) return id;
    }
    if (meanwhile) {
      meanwhile();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  return std::nullopt;
}

// Parses the KEY=value lines of xdotool's --shell output; other keys are ignored, and X, Y, WIDTH
// and HEIGHT must all appear.
std::optional<VirtualDisplay::Geometry> VirtualDisplay::geometry(
    const std::string& windowId, const std::function<void()>& meanwhile) const {
  const Outcome outcome = run({"xdotool", "getwindowgeometry", "--shell", windowId}, kToolSeconds, meanwhile);
  if (!outcome.finished || outcome.exitStatus != 0) return std::nullopt;
  Geometry g;
  std::stringstream lines(outcome.output);
  std::string line;
  int seen = 0;
  while (std::getline(lines, line)) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const int value = std::atoi(line.c_str() + equals + 1);
    if (key == "X") g.x = value, ++seen;
    if (key == "Y") g.y = value, ++seen;
    if (key == "WIDTH") g.width = value, ++seen;
    if (key == "HEIGHT") g.height = value, ++seen;
  }
  if (seen != 4) return std::nullopt;
  return g;
}

std::optional<platform::Image> VirtualDisplay::screenshot(const std::string& windowId,
                                                          const std::function<void()>& meanwhile) const {
  const Outcome outcome = run({"xwd", "-silent", "-id", windowId}, kToolSeconds, meanwhile);
  if (!outcome.finished || outcome.exitStatus != 0) return std::nullopt;
  return decodeXWD(outcome.output);
}

bool VirtualDisplay::requestClose(const std::string& windowId) const {
  ::Display* connection = XOpenDisplay(name_.c_str());
  if (!connection) return false;
  // What a window manager sends when its close button is pressed, to a window that takes part in
  // the delete-window protocol (xdotool's windowclose destroys the window instead).
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = std::stoul(windowId);
  event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // A window that is gone by now fails the request; Xlib's own handler would end the test for it.
  static bool refused;
  refused = false;
  const auto previous = XSetErrorHandler([](::Display*, XErrorEvent*) {
    refused = true;
    return 0;
  });
  const bool sent = XSendEvent(connection, event.xclient.window, False, NoEventMask, &event) != 0;
  // XSync waits until the server has handled the request, so any error for it reaches the
  // temporary handler before the previous one is restored.
  XSync(connection, False);
  XSetErrorHandler(previous);
  XCloseDisplay(connection);
  return sent && !refused;
}

// The header is 25 big-endian 32-bit fields, and pixels start after it and the colour map, which
// takes 12 bytes an entry: a 108-byte header with 256 colours puts them at 108 + 3072 = 3180.
std::optional<platform::Image> decodeXWD(const std::string& bytes) {
  constexpr size_t kHeaderFields = 25;
  if (bytes.size() < kHeaderFields * 4) return std::nullopt;
  uint32_t h[kHeaderFields];
  for (size_t i = 0; i < kHeaderFields; ++i) h[i] = bigEndian32(bytes, i * 4);
  const uint32_t headerSize = h[0], format = h[2], width = h[4], height = h[5], byteOrder = h[7];
  const uint32_t bitsPerPixel = h[11], bytesPerLine = h[12], redMask = h[14], greenMask = h[15],
                 blueMask = h[16];
  const uint32_t colours = h[19];
  constexpr uint32_t kZPixmap = 2;
  constexpr size_t kColourEntryBytes = 12;
  if (format != kZPixmap || (bitsPerPixel != 32 && bitsPerPixel != 24) || width == 0 || height == 0 ||
      width > 16384 || height > 16384) {
    return std::nullopt;
  }
  const size_t start = headerSize + static_cast<size_t>(colours) * kColourEntryBytes;
  const size_t bytesPerPixel = bitsPerPixel / 8;
  // Every row, padding included, must fit in the input, and each row must hold width pixels, so
  // the reads below stay in bounds.
  if (start + static_cast<size_t>(bytesPerLine) * height > bytes.size() ||
      bytesPerLine < width * bytesPerPixel) {
    return std::nullopt;
  }
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + start +
                      static_cast<size_t>(y) * bytesPerLine + x * bytesPerPixel;
      uint32_t value = 0;
      for (size_t b = 0; b < bytesPerPixel; ++b) {
        // byte order 0: least significant byte first.
        const size_t shift = byteOrder == 0 ? b * 8 : (bytesPerPixel - 1 - b) * 8;
        value |= static_cast<uint32_t>(p[b]) << shift;
      }
      uint8_t* d = &pixels[(static_cast<size_t>(y) * width + x) * 4];
      d[0] = channel(value, blueMask);
      d[1] = channel(value, greenMask);
      d[2] = channel(value, redMask);
      d[3] = 255;
    }
  }
  return platform::Image::fromBGRA(pixels.data(), static_cast<int>(width), static_cast<int>(height),
                                   static_cast<size_t>(width) * 4);
}

// The display and xdotool are checked first, so a skipped test creates no folder; the process id
// in the name separates processes, and leftovers are removed first.
void ProgramWindowTest::SetUp() {
  std::string whyNot;
  server = VirtualDisplay::start(1280, 1024, whyNot);
  if (!server) GTEST_SKIP() << whyNot;
  if (!programInstalled("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  dir = std::filesystem::temp_directory_path() / (folderName_ + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
}

void ProgramWindowTest::TearDown() {
  if (pid > 0) VirtualDisplay::finish(pid, 0);
  if (!dir.empty()) std::filesystem::remove_all(dir);
}

// The command runs through the shell; its output is read to end-of-file, then pclose gives the
// wait status, which WEXITSTATUS decodes.
std::string runCommand(const std::string& command, int& status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    status = -1;
    return out;
  }
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  status = pclose(pipe);
  return out;
}

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace vorla::testing
