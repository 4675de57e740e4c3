#pragma once
// What the X server shows, sampled from outside the program: a thread grabs
// one screen area again and again (MIT-SHM where the server has it) and keeps
// every frame that differs from the one before, each with the time its grab
// came back. `painted_at` then tells when a region first showed what it
// shows at the end.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace lr::bench {

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

struct Frame {
  double t;
  std::vector<std::uint32_t> px;  // every kStride-th pixel of every kStride-th row
};

class ScreenWatch {
 public:
  static constexpr int kStride = 3;
  static constexpr std::size_t kMaxFrames = 800;  // about 500 MB at 1480 × 920

  ~ScreenWatch() {
    stop();
    if (dpy_) XCloseDisplay(dpy_);
  }

  bool open() {
    dpy_ = XOpenDisplay(nullptr);
    if (!dpy_) return false;
    width = DisplayWidth(dpy_, DefaultScreen(dpy_));
    height = DisplayHeight(dpy_, DefaultScreen(dpy_));
    return true;
  }

  // Starts grabbing area (screen pixels) every interval_ms on a thread of its own.
  void start(Rect area, std::function<double()> clock, int interval_ms = 8) {
    area_ = area;
    frames.clear();
    running_ = true;
    thread_ = std::thread([this, clock, interval_ms] { loop(clock, interval_ms); });
  }

  void stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }

  // The sampled size of one frame.
  int cols() const { return (area_.w + kStride - 1) / kStride; }
  int rows() const { return (area_.h + kStride - 1) / kStride; }
  Rect area() const { return area_; }

  int width = 0, height = 0;
  std::vector<Frame> frames;

 private:
  void loop(const std::function<double()>& clock, int interval_ms) {
    XShmSegmentInfo shm{};
    XImage* img = nullptr;
    const int screen = DefaultScreen(dpy_);
    if (XShmQueryExtension(dpy_)) {
      img = XShmCreateImage(dpy_, DefaultVisual(dpy_, screen), DefaultDepth(dpy_, screen), ZPixmap, nullptr, &shm,
                            area_.w, area_.h);
      if (img) {
        shm.shmid = shmget(IPC_PRIVATE, img->bytes_per_line * img->height, IPC_CREAT | 0600);
        shm.shmaddr = img->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
        shm.readOnly = False;
        if (shm.shmid < 0 || !XShmAttach(dpy_, &shm)) {
          XDestroyImage(img);
          img = nullptr;
        }
        shmctl(shm.shmid, IPC_RMID, nullptr);  // gone once both sides detach
      }
    }
    const Window root = RootWindow(dpy_, screen);
    while (running_) {
      XImage* got = img;
      if (img) {
        if (!XShmGetImage(dpy_, root, img, area_.x, area_.y, AllPlanes)) got = nullptr;
      } else {
        got = XGetImage(dpy_, root, area_.x, area_.y, area_.w, area_.h, AllPlanes, ZPixmap);
      }
      const double t = clock();
      if (got) {
        Frame f{t, {}};
        f.px.reserve(static_cast<std::size_t>(cols()) * rows());
        for (int y = 0; y < area_.h; y += kStride)
          for (int x = 0; x < area_.w; x += kStride) f.px.push_back(XGetPixel(got, x, y) & 0xffffffu);
        if ((frames.empty() || frames.back().px != f.px) && frames.size() < kMaxFrames) frames.push_back(std::move(f));
        if (got != img) XDestroyImage(got);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(interval_ms));
    }
    if (img) {
      XShmDetach(dpy_, &shm);
      XDestroyImage(img);
      shmdt(shm.shmaddr);
    }
  }

  Display* dpy_ = nullptr;
  Rect area_;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

// Milliseconds from `from` until region r (in the watched area's pixels)
// first showed what it shows at `settled`: the first frame in which at least
// `share` of the region's pixels that changed between `from` and `settled`
// already have their final value. A little later change (a mark, a blinking
// caret) thus does not count, a spinner or an empty box does. -1 when the
// region did not change or no frame came.
inline double painted_at(const ScreenWatch& w, Rect r, double from, double settled, double share = 0.9) {
  const auto& fs = w.frames;
  const Frame *before = nullptr, *last = nullptr;
  for (const auto& f : fs) {
    if (f.t <= from) before = &f;
    if (f.t <= settled) last = &f;
  }
  if (!last || fs.empty()) return -1;
  if (!before) before = &fs.front();
  const int s = ScreenWatch::kStride, cols = w.cols();
  std::vector<std::size_t> changed;
  for (int y = std::max(0, r.y) / s; y < std::min(w.rows(), (r.y + r.h + s - 1) / s); ++y)
    for (int x = std::max(0, r.x) / s; x < std::min(cols, (r.x + r.w + s - 1) / s); ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * cols + x;
      if (before->px[i] != last->px[i]) changed.push_back(i);
    }
  if (changed.size() < 16) return -1;
  for (const auto& f : fs) {
    if (f.t <= from || f.t > settled) continue;
    std::size_t same = 0;
    for (std::size_t i : changed) same += f.px[i] == last->px[i];
    if (same >= share * changed.size()) return f.t - from;
  }
  return -1;
}

}  // namespace lr::bench
