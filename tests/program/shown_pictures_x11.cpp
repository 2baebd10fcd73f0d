// Puts known pictures on the root window of an X server and writes down what it showed, so
// that a recording of the screen can be compared with the pictures themselves:
//   qv-shown-pictures MODE SECONDS OUT_DIR [DELAY]
// MODE "still": one desktop-like picture (a gradient, windows of text-like glyphs, a smooth
// photo-like area) for the whole run. "text": a page of text-like glyphs over the whole
// screen, as an editor shows, for the whole run. "typing": the desktop, with a line of glyphs that grows
// by one every 0.2 s and starts again after kTypingStates. "moving": a full-screen scene that
// moves every 1/30 s, kMovingStates pictures in a loop.
// OUT_DIR/shown.txt: "size W H", "states N", "region X Y W H" (the rows and columns that
// differ between states); OUT_DIR/states.y: the Y plane of each state, in order, as the
// program's conversion makes it (BT.709, limited range). Prints "shown" once the first picture
// is up, and ends after SECONDS. With DELAY, the pictures are made at once but shown only DELAY
// seconds after the start, and the run ends SECONDS after that, so that runs started together
// take turns on time.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kTypingStates = 40;
constexpr int kMovingStates = 30;
constexpr double kTypingStep = 0.2;
constexpr double kMovingStep = 1.0 / 30.0;
constexpr int kGlyphWidth = 10;
constexpr int kGlyphHeight = 16;

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgrx;
  void Put(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = &bgrx[(static_cast<size_t>(y) * width + x) * 4];
    p[0] = b;
    p[1] = g;
    p[2] = r;
    p[3] = 0;
  }
};

uint32_t Hash(uint32_t v) {
  v ^= v >> 16;
  v *= 0x7feb352d;
  v ^= v >> 15;
  v *= 0x846ca68b;
  v ^= v >> 16;
  return v;
}

// A glyph-like pattern of dark pixels on a light cell: strokes, not noise.
void Glyph(Picture& p, int x0, int y0, uint32_t seed) {
  for (int y = 2; y < kGlyphHeight - 2; ++y) {
    for (int x = 1; x < kGlyphWidth - 2; ++x) {
      const bool stroke =
          (Hash(seed * 131 + static_cast<uint32_t>(y / 3) * 7 + static_cast<uint32_t>(x / 2)) & 3) == 0;
      if (stroke) p.Put(x0 + x, y0 + y, 20, 20, 30);
    }
  }
}

void Desktop(Picture& p) {
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      p.Put(x, y, static_cast<uint8_t>(30 + y * 40 / p.height), static_cast<uint8_t>(60 + x * 50 / p.width), 110);
    }
  }
  // A text window.
  const int wx = p.width / 16;
  const int wy = p.height / 10;
  const int ww = p.width / 2;
  const int wh = p.height * 7 / 10;
  for (int y = wy; y < wy + wh; ++y) {
    for (int x = wx; x < wx + ww; ++x) p.Put(x, y, 250, 250, 248);
  }
  for (int row = 0; row + 1 < wh / kGlyphHeight; ++row) {
    const int length = 20 + static_cast<int>(Hash(static_cast<uint32_t>(row)) % 60);
    for (int c = 0; c < length && (c + 2) * kGlyphWidth < ww; ++c) {
      Glyph(p, wx + kGlyphWidth + c * kGlyphWidth, wy + row * kGlyphHeight, static_cast<uint32_t>(row * 97 + c));
    }
  }
  // A photo-like area: smooth shapes with a fine grain of a level or two, as a scaled photo
  // has (a coarser noise than that is not what desktops show, and no encoder keeps it).
  const int px = p.width * 5 / 8;
  const int py = p.height / 6;
  for (int y = py; y < py + p.height / 3; ++y) {
    for (int x = px; x < px + p.width / 4; ++x) {
      const double v = std::sin(x * 0.031) * std::cos(y * 0.027) + 0.3 * std::sin((x + y) * 0.11);
      const int t = static_cast<int>(Hash(static_cast<uint32_t>(x * 7919 + y)) % 3);
      p.Put(x, y, static_cast<uint8_t>(120 + 80 * v + t), static_cast<uint8_t>(110 + 60 * v + t),
            static_cast<uint8_t>(90 - 40 * v + t));
    }
  }
}

// Dark glyphs on a light page, edge to edge, lines of uneven length as prose or code has.
void Page(Picture& p) {
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) p.Put(x, y, 250, 250, 248);
  }
  const int columns = p.width / kGlyphWidth - 4;
  for (int row = 0; (row + 2) * kGlyphHeight < p.height; ++row) {
    const int indent = static_cast<int>(Hash(static_cast<uint32_t>(row) * 31u) % 4) * 2;
    const int length = std::min(columns - indent, 30 + static_cast<int>(Hash(static_cast<uint32_t>(row)) % 160));
    for (int c = 0; c < length; ++c) {
      Glyph(p, (2 + indent + c) * kGlyphWidth, (1 + row) * kGlyphHeight, static_cast<uint32_t>(row * 257 + c));
    }
  }
}

struct Area {
  int x, y, w, h;
};

Area TypingRegion(const Picture& p) {
  return {p.width / 16 + kGlyphWidth, p.height * 8 / 10 - 2 * kGlyphHeight, kTypingStates * kGlyphWidth,
          kGlyphHeight};
}

void TypingState(Picture& p, int state) {
  const Area r = TypingRegion(p);
  for (int y = r.y; y < r.y + r.h; ++y) {
    for (int x = r.x; x < r.x + r.w; ++x) p.Put(x, y, 250, 250, 248);
  }
  for (int c = 0; c < state; ++c) Glyph(p, r.x + c * kGlyphWidth, r.y, static_cast<uint32_t>(5000 + c));
}

void MovingState(Picture& p, int state) {
  const double phase = state * 2.0 * M_PI / kMovingStates;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const double v =
          std::sin(x * 0.013 + phase) * std::cos(y * 0.017 - phase) + 0.5 * std::sin((x - y) * 0.05 + 2 * phase);
      const int t = static_cast<int>(Hash(static_cast<uint32_t>((x + state * 8) * 7919 + y)) % 13);
      p.Put(x, y, static_cast<uint8_t>(128 + 70 * v + t),
            static_cast<uint8_t>(120 + 50 * std::sin(phase + x * 0.002) + t), static_cast<uint8_t>(128 - 60 * v));
    }
  }
}

void WriteLuma(const Picture& p, FILE* out) {
  std::vector<uint8_t> y(static_cast<size_t>(p.width) * p.height);
  for (size_t i = 0; i < y.size(); ++i) {
    const uint8_t* q = &p.bgrx[i * 4];
    y[i] = static_cast<uint8_t>((16 * q[0] + 157 * q[1] + 47 * q[2] + 4224) >> 8);
  }
  fwrite(y.data(), 1, y.size(), out);
}

// Xlib cuts an image larger than a request may be into bands of rows, which the server draws
// one by one: a capture between two bands would read a picture torn between two states. The
// image goes to a pixmap first and onto the screen in one copy, which the server does whole.
void Show(Display* display, Window root, Pixmap staging, GC gc, XImage* image, const Area& r) {
  const auto w = static_cast<unsigned>(r.w);
  const auto h = static_cast<unsigned>(r.h);
  XPutImage(display, staging, gc, image, r.x, r.y, r.x, r.y, w, h);
  XCopyArea(display, staging, root, gc, r.x, r.y, w, h, r.x, r.y);
  XSync(display, False);
}

}  // namespace

int main(int argc, char** argv) {
  const auto launched = std::chrono::steady_clock::now();
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: qv-shown-pictures still|text|typing|moving SECONDS OUT_DIR [DELAY]\n");
    return 64;
  }
  const std::string mode = argv[1];
  const double seconds = std::atof(argv[2]);
  const std::string dir = argv[3];
  const double delay = argc == 5 ? std::atof(argv[4]) : 0;
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the X display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  Picture p;
  p.width = DisplayWidth(display, screen);
  p.height = DisplayHeight(display, screen);
  p.bgrx.assign(static_cast<size_t>(p.width) * p.height * 4, 0);

  const int states = mode == "typing" ? kTypingStates : mode == "moving" ? kMovingStates : 1;
  const Area whole{0, 0, p.width, p.height};
  const Area region = mode == "typing" ? TypingRegion(p) : whole;
  FILE* lumas = std::fopen((dir + "/states.y").c_str(), "wb");
  FILE* layout = std::fopen((dir + "/shown.txt").c_str(), "w");
  if (!lumas || !layout) return 1;
  std::fprintf(layout, "size %d %d\nstates %d\nregion %d %d %d %d\n", p.width, p.height, states, region.x, region.y,
               region.w, region.h);
  std::fclose(layout);
  // Every state is made once up front: the moving scene is shown from these copies.
  std::vector<std::vector<uint8_t>> shown;
  if (mode == "text") {
    Page(p);
  } else if (mode != "moving") {
    Desktop(p);
  }
  for (int s = 0; s < states; ++s) {
    if (mode == "typing") TypingState(p, s);
    if (mode == "moving") MovingState(p, s);
    WriteLuma(p, lumas);
    if (mode == "moving") shown.push_back(p.bgrx);
  }
  std::fclose(lumas);
  if (mode == "typing") TypingState(p, 0);

  // No pointer on the pictures: a cursor drawn into every frame would cap the PSNR of any
  // sender at about 44 dB, whatever it does.
  char noBits = 0;
  Pixmap empty = XCreateBitmapFromData(display, root, &noBits, 1, 1);
  XColor black = {};
  Cursor invisible = XCreatePixmapCursor(display, empty, empty, &black, &black, 0, 0);
  XDefineCursor(display, root, invisible);
  XFreeCursor(display, invisible);
  XFreePixmap(display, empty);
  GC gc = XCreateGC(display, root, 0, nullptr);
  const Pixmap staging = XCreatePixmap(display, root, static_cast<unsigned>(p.width), static_cast<unsigned>(p.height),
                                       static_cast<unsigned>(DefaultDepth(display, screen)));
  XImage* image =
      XCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                   ZPixmap, 0, reinterpret_cast<char*>(p.bgrx.data()), static_cast<unsigned>(p.width),
                   static_cast<unsigned>(p.height), 32, p.width * 4);
  if (mode == "moving") std::memcpy(p.bgrx.data(), shown[0].data(), p.bgrx.size());
  const auto showAt = launched + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(delay));
  std::this_thread::sleep_until(showAt);
  Show(display, root, staging, gc, image, whole);
  std::printf("shown\n");
  std::fflush(stdout);

  const auto start = argc == 5 ? showAt : std::chrono::steady_clock::now();
  const double step = mode == "typing" ? kTypingStep : mode == "moving" ? kMovingStep : 0.5;
  for (long k = 1;; ++k) {
    const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(k * step));
    if (std::chrono::duration<double>(due - start).count() > seconds) break;
    if (due < std::chrono::steady_clock::now()) continue;  // made after its time: the next
    std::this_thread::sleep_until(due);
    const int state = static_cast<int>(k % states);
    if (mode == "typing") {
      TypingState(p, state);
      Show(display, root, staging, gc, image, region);
    } else if (mode == "moving") {
      std::memcpy(p.bgrx.data(), shown[static_cast<size_t>(state)].data(), p.bgrx.size());
      Show(display, root, staging, gc, image, whole);
    }
  }
  image->data = nullptr;  // the pixels are the picture's, not Xlib's
  XDestroyImage(image);
  XFreePixmap(display, staging);
  XFreeGC(display, gc);
  XCloseDisplay(display);
  return 0;
}
