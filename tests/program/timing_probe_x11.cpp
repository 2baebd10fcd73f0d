// qv-timing-probe: draws white flashes on the X screen and plays clicks into the default
// PulseAudio sink at instants it measures on CLOCK_MONOTONIC, for the end-to-end timing test
// and benchmark. A flash's instant is the return of the XSync after its drawing; a click's is
// the time of its write plus the playback latency the server reports just before it (the
// time until what is already queued has played). Optionally a square elsewhere on the screen
// changes every 16 ms (a busy screen), through seven grey levels that each differ from the
// others and from the black background, so that a decoded frame tells which change it shows.
//   qv-timing-probe FLASHES PERIOD_MS BUSY(0|1) [SEED [FLASH_SIZE]]
// Prints "flash T ROUNDTRIP" (how long the drawing and its XSync took: the bound of T's own
// error), "unflash T ROUNDTRIP" and "click T ROUNDTRIP" lines, then "square T ROUNDTRIP LEVEL" for each
// change of the square (seconds, grey 0-255), then "done". FLASH_SIZE is the flash square's
// side in pixels (96 when not given); 0 flashes the whole screen, a change of every row.
#include <X11/Xlib.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kChunkFrames = 120;  // 2.5 ms written at a time
constexpr int kClickFrames = 240;  // 5 ms of a full-scale step
constexpr double kFlashSeconds = 0.1;
constexpr int kFlashSize = 96;
constexpr int kBusySize = 96;
constexpr int kBusyStepMs = 16;
constexpr unsigned kSquareLevels[7] = {128, 64, 192, 32, 160, 96, 224};

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void Fill(Display* display, unsigned long colour, int x, int y, int width, int height) {
  const int screen = DefaultScreen(display);
  XSetForeground(display, DefaultGC(display, screen), colour);
  XFillRectangle(display, DefaultRootWindow(display), DefaultGC(display, screen), x, y, static_cast<unsigned>(width),
                 static_cast<unsigned>(height));
}

struct SquareChange {
  double drawn;
  double roundTrip;
  unsigned level;
};

// The busy square, on a connection of its own, in the bottom-right corner; its changes are
// kept and printed at the end.
void Busy(const std::atomic<bool>& stop, std::vector<SquareChange>* changes) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  const int screen = DefaultScreen(display);
  const int x = DisplayWidth(display, screen) - kBusySize - 16;
  const int y = DisplayHeight(display, screen) - kBusySize - 16;
  double next = Now();
  for (unsigned step = 0; !stop.load(); ++step) {
    const unsigned level = kSquareLevels[step % 7];
    const double asked = Now();
    Fill(display, level * 0x010101u, x, y, kBusySize, kBusySize);
    XSync(display, False);
    const double drawn = Now();
    changes->push_back({drawn, drawn - asked, level});
    next += kBusyStepMs / 1000.0;
    const double wait = next - Now();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
  }
  XCloseDisplay(display);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: qv-timing-probe FLASHES PERIOD_MS BUSY [SEED [FLASH_SIZE]]\n");
    return 64;
  }
  const int flashes = std::atoi(argv[1]);
  const double period = std::atoi(argv[2]) / 1000.0;
  const bool busy = std::atoi(argv[3]) != 0;
  unsigned seed = argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 1u;
  const int flashSize = argc > 5 ? std::atoi(argv[5]) : kFlashSize;

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  const int flashWidth = flashSize > 0 ? flashSize : DisplayWidth(display, DefaultScreen(display));
  const int flashHeight = flashSize > 0 ? flashSize : DisplayHeight(display, DefaultScreen(display));
  pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32LE, kRate, 2};
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(20000, &sampleFormat));
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(pa_usec_to_bytes(2500, &sampleFormat));
  attr.fragsize = static_cast<uint32_t>(-1);
  int error = 0;
  pa_simple* sound = pa_simple_new(nullptr, "qv-timing-probe", PA_STREAM_PLAYBACK, nullptr, "clicks", &sampleFormat,
                                   nullptr, &attr, &error);
  if (sound == nullptr) {
    std::fprintf(stderr, "no sound server: %s\n", pa_strerror(error));
    return 1;
  }

  std::atomic<bool> stop{false};
  std::thread busyThread;
  std::vector<SquareChange> squareChanges;
  squareChanges.reserve(8192);
  if (busy) busyThread = std::thread(Busy, std::cref(stop), &squareChanges);

  const std::vector<float> silence(2 * kChunkFrames, 0.0f);
  const std::vector<float> click(2 * kClickFrames, 0.8f);
  // Silence first, so that the stream runs and its latency settles before the first click.
  double next = Now() + 0.5;
  double flashOff = 0;
  int done = 0;
  while (done < flashes || Now() < flashOff + 0.3) {
    const double now = Now();
    if (flashOff > 0 && now >= flashOff) {
      Fill(display, 0x000000, 0, 0, flashWidth, flashHeight);
      XSync(display, False);
      const double cleared = Now();
      std::printf("unflash %.6f %.6f\n", cleared, cleared - now);
      flashOff = 0;
    }
    if (done < flashes && now >= next) {
      const double asked = Now();
      Fill(display, 0xffffff, 0, 0, flashWidth, flashHeight);
      XSync(display, False);
      const double drawn = Now();
      pa_usec_t latency = pa_simple_get_latency(sound, &error);
      const double written = Now();
      if (pa_simple_write(sound, click.data(), click.size() * sizeof(float), &error) < 0) break;
      std::printf("flash %.6f %.6f\nclick %.6f %.6f\n", drawn, drawn - asked,
                  written + static_cast<double>(latency) * 1e-6, written - drawn);
      std::fflush(stdout);
      flashOff = drawn + kFlashSeconds;
      ++done;
      // The next flash somewhere in the next period, so that flashes fall at every phase of
      // the capture's frame slots.
      seed = seed * 1103515245u + 12345u;
      next = drawn + period + (static_cast<double>((seed >> 8) % 1000) / 1000.0 - 0.5) * 0.05;
      continue;
    }
    if (pa_simple_write(sound, silence.data(), silence.size() * sizeof(float), &error) < 0) break;
  }
  stop.store(true);
  if (busyThread.joinable()) busyThread.join();
  for (const SquareChange& c : squareChanges) std::printf("square %.6f %.6f %u\n", c.drawn, c.roundTrip, c.level);
  pa_simple_drain(sound, &error);
  pa_simple_free(sound);
  XCloseDisplay(display);
  std::printf("done\n");
  return done == flashes ? 0 : 1;
}
