// Backend selection and the calls that forward to the backend in use.
#include "platform/window.h"

#include "platform/clock.h"
#include "platform/window_backend.h"

#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// The leak check of a sanitizer build: the system's D-Bus library, which the
// display libraries start with the window, keeps a buffer it never frees.
// Not this program's memory, so not reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

namespace platform {

namespace {

// Which backend is in use, whether it has been decided yet, and the SDL backend object, which
// exists only once SDL has been asked for and made.
struct Selection {
    bool chosen = false;
    Backend which = Backend::Null;
    std::unique_ptr<WindowBackend> sdl;
};
// Never destroyed: at the process's end the display may be gone already (the
// X library ends the process when its connection breaks), and the backend's
// destructor would then wait on it for ever. The end of the process frees the
// window; the program closes it itself before a normal exit.
Selection& selection() {
    static Selection& s = *new Selection;
    return s;
}

// An empty value counts as unset, so DISPLAY="" does not pick SDL.
bool envSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

Backend fromEnvironment() {
    const char* headless = std::getenv("TORVANE_HEADLESS");
    // Any non-empty value other than "0" forces the null backend; "0" or an empty value falls
    // through to the display checks.
    if (headless && std::strcmp(headless, "0") != 0 && *headless) return Backend::Null;
    if (envSet("DISPLAY") || envSet("WAYLAND_DISPLAY") || envSet("SDL_VIDEODRIVER"))
        return Backend::Sdl;
    return Backend::Null;
}

// Every forwarding call passes through here. The first one decides the backend from the
// environment. When SDL was chosen but its module or backend cannot be made, the choice drops to
// Null for good, so backend() then reports Null and later calls do not try again.
WindowBackend& current() {
    Selection& s = selection();
    if (!s.chosen) {
        s.chosen = true;
        s.which = fromEnvironment();
    }
    if (s.which == Backend::Sdl) {
        if (!s.sdl) s.sdl = makeSdlBackend();
        if (s.sdl) return *s.sdl;
        s.which = Backend::Null;  // no video: run without a window
    }
    return nullBackend();
}

} // namespace

// ---- The SDL backend module ----------------------------------------------------

namespace {

// The module beside the program ("torvane_sdl.so"), loaded on the first
// real window; null when it cannot be loaded (the reason on standard error,
// once).
void* sdlModule() {
    // The static's initialiser runs once, so a failed load is remembered as null, the message is
    // printed only once and dlopen is not retried.
    static void* module = [] () -> void* {
        char exe[4096];
        // readlink writes no terminator, so its returned length is used to build the string.
        const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n <= 0) return nullptr;
        std::string path(exe, size_t(n));
        // Keeps the directory with its trailing slash; "/opt/t/torvane" gives
        // "/opt/t/torvane_sdl.so". With no slash, npos + 1 wraps to 0 and only the file name
        // remains.
        path = path.substr(0, path.rfind('/') + 1) + "torvane_sdl.so";
        // RTLD_NOW resolves the module's symbols at load, so an unresolved one fails here rather
        // than at a later call. RTLD_LOCAL keeps them out of the global namespace, so entries are
        // reached only through dlsym.
        void* m = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m) std::fprintf(stderr, "no window: %s\n", ::dlerror());
        return m;
    }();
    return module;
}

template <class Fn>
Fn sdlEntry(const char* name) {
    void* m = sdlModule();
    return m ? reinterpret_cast<Fn>(::dlsym(m, name)) : nullptr;
}

} // namespace

std::unique_ptr<WindowBackend> makeSdlBackend() {
    auto make = sdlEntry<WindowBackend* (*)()>("torvaneSdlBackend");
    // Takes ownership of what the module's factory returns; null from the factory, or no factory
    // at all, makes current() fall back to Null.
    return std::unique_ptr<WindowBackend>(make ? make() : nullptr);
}

namespace sdltesting {
bool pushButton(int x, int y, int button, bool down) {
    // backend() may itself make the first choice and load the module; each shim returns false when
    // SDL is not in use or its entry is missing.
    if (backend() != Backend::Sdl) return false;
    auto push = sdlEntry<bool (*)(int, int, int, bool)>("torvaneSdlPushButton");
    return push && push(x, y, button, down);
}
bool windowPixel(int x, int y, uint32_t& pixel) {
    if (backend() != Backend::Sdl) return false;
    auto read = sdlEntry<bool (*)(int, int, uint32_t&)>("torvaneSdlWindowPixel");
    return read && read(x, y, pixel);
}
bool placeWindow(int x, int y, int width, int height) {
    if (backend() != Backend::Sdl) return false;
    auto place = sdlEntry<bool (*)(int, int, int, int)>("torvaneSdlPlaceWindow");
    return place && place(x, y, width, height);
}
bool windowBox(int& x, int& y, int& width, int& height) {
    if (backend() != Backend::Sdl) return false;
    auto box = sdlEntry<bool (*)(int&, int&, int&, int&)>("torvaneSdlWindowBox");
    return box && box(x, y, width, height);
}
} // namespace sdltesting

Backend backend() {
    // Calling current() first makes the environment choice and any fall-back to Null happen before
    // which is read.
    current();
    return selection().which;
}

void selectBackend(Backend b) {
    Selection& s = selection();
    // The window is closed only when a backend was already chosen, so forcing a backend never
    // loads SDL just to close nothing. The SDL object is then dropped, and a later current() makes
    // a fresh one if Sdl is selected.
    if (s.chosen) current().close();
    s.sdl.reset();
    s.chosen = true;
    s.which = b;
}

// Each of these calls forwards to current(), so whichever comes first also picks the backend.
void desktopSize(int& width, int& height) { current().desktopSize(width, height); }
void usableSize(int& width, int& height) { current().usableSize(width, height); }
bool openWindow(const WINDOWSPEC& spec) { return current().open(spec); }
bool windowOpen() { return current().isOpen(); }
void closeWindow() { current().close(); }
void setTitle(std::string_view title) { current().setTitle(title); }
void setClientSize(int width, int height) { current().setClientSize(width, height); }
void systemAction(uint32_t syscmd) { current().systemAction(syscmd); }
namespace {
PRESENTS presents;
int64_t composes = 0;
} // namespace

// The count and time are taken before forwarding, so presents are recorded on either backend.
void present(const FRAMEVIEW& frame, int w, int h, const MENUSOURCE& menu) {
    presents.count++;
    presents.lastMs = nowMs();
    current().present(frame, w, h, menu);
}
void present(const FRAMEVIEW& frame, int w, int h, const MENUIMAGE& menu) {
    // The lambda captures the MENUIMAGE by value: the views are copied but the pixels they point
    // at are not, so a late call sees the same buffers as they then stand.
    present(frame, w, h, [menu]() -> const MENUIMAGE& { return menu; });
}
const PRESENTS& presentsMade() { return presents; }
int64_t composesMade() { return composes; }
bool nextMessage(WINMSG& msg, int timeoutMs) { return current().nextMessage(msg, timeoutMs); }
bool messageWaiting() { return current().messageWaiting(); }
void startTimer(uint32_t id, int ms) { current().startTimer(id, ms); }
void killTimer(uint32_t id) { current().killTimer(id); }
void showPointer(bool shown) { current().showPointer(shown); }
void warpPointer(int x, int y) { current().warpPointer(x, y); }
void confinePointer(int x1, int y1, int x2, int y2) { current().confinePointer(x1, y1, x2, y2); }
void releasePointer() { current().releasePointer(); }
void beep() { current().beep(); }
void watchSocket(int fd, uint32_t message, bool writable) {
    current().watchSocket(fd, message, writable);
}

void closeSocket(int fd) {
    if (fd < 0) return;
    // Clears the backend's watch with fd -1 before the descriptor is closed.
    current().watchSocket(-1, 0, false);
    ::close(fd);
}

// ---- Composition -----------------------------------------------------------------

namespace {

// The picture of the window, a row at a time: the strip at the top, the
// frame below it, the drop-downs over both, each clipped to the picture.
struct PICTURE {
    // References to the caller's sources: a PICTURE must not outlive them.
    const FRAMEVIEW& frame;
    const MENUIMAGE& menu;
    int w = 0, h = 0;        // the frame's part shown
    int stripH = 0;
    int width = 0, height = 0;

    // A strip view without pixels adds no height and no width; drop-downs never widen or heighten
    // the picture and are only clipped. A 640 x 480 frame asked to show 700 x 500, under a 640 x
    // 19 strip, gives w 640, h 480 and a 640 x 499 picture.
    PICTURE(const FRAMEVIEW& f, int fw, int fh, const MENUIMAGE& m) : frame(f), menu(m) {
        w = std::max(0, std::min(fw, frame.width));
        h = std::max(0, std::min(fh, frame.height));
        stripH = menu.strip.pixels ? menu.strip.height : 0;
        width = std::max(w, menu.strip.pixels ? menu.strip.width : 0);
        height = stripH + h;
    }

    // Row y (0 <= y < height) into `out` (width pixels).
    void row(int y, uint32_t* out) const {
        // Black first, so any pixel no source covers stays 0. Sources are then laid in order, each
        // over the last: strip, frame, the drop-down menu, then its submenu.
        std::fill(out, out + width, 0u);
        put(menu.strip, menu.strip.width, menu.strip.height, 0, 0, y, out);
        put(frame, w, h, 0, stripH, y, out);
        for (int i = 0; i < 2; i++)
            put(menu.drop[i], menu.drop[i].width, menu.drop[i].height, menu.dropX[i], menu.dropY[i], y, out);
    }

private:
    // The part of row y that the sw x sh top-left of `src`, placed at
    // (x0, y0), covers.
    void put(const FRAMEVIEW& src, int sw, int sh, int x0, int y0, int y, uint32_t* out) const {
        // sw and sh are cut to the source's own size. Columns are clipped on both sides: x0 -5, sw
        // 20 and width 10 give xfrom 5 and xto 15, copying source columns 5-14 into out 0-9.
        if (!src.pixels) return;
        sw = std::min(sw, src.width);
        sh = std::min(sh, src.height);
        const int sy = y - y0;
        if (sy < 0 || sy >= sh) return;
        const int xfrom = std::max(0, -x0), xto = std::min(sw, width - x0);
        if (xto <= xfrom) return;
        std::memcpy(out + x0 + xfrom, src.pixels + size_t(sy) * size_t(src.pitch) + size_t(xfrom),
                    size_t(xto - xfrom) * sizeof(uint32_t));
    }
};

} // namespace

// Sizes the picture without composing it and without counting a compose.
void composedSize(const FRAMEVIEW& frame, int w, int h, const MENUIMAGE& menu, int& outW, int& outH) {
    const PICTURE picture(frame, w, h, menu);
    outW = picture.width;
    outH = picture.height;
}

void composeWindow(const FRAMEVIEW& frame, int w, int h, const MENUIMAGE& menu,
                   std::vector<uint32_t>& out, int& outW, int& outH) {
    composes++;
    const PICTURE picture(frame, w, h, menu);
    outW = picture.width;
    outH = picture.height;
    out.resize(size_t(outW) * size_t(outH));
    // row() writes all width pixels of each row, so the resized buffer needs no clearing.
    for (int y = 0; y < outH; y++) picture.row(y, out.data() + size_t(y) * size_t(outW));
}

void composeChanges(const FRAMEVIEW& frame, int w, int h, const MENUIMAGE& menu, uint32_t* out,
                    int outPitch, std::vector<ROWSPAN>& changed) {
    composes++;
    changed.clear();
    const PICTURE picture(frame, w, h, menu);
    // out must already hold picture.height rows of at least picture.width pixels at outPitch, as
    // composedSize gives; each row is composed here and compared before anything is written.
    std::vector<uint32_t> line(size_t(picture.width));
    const size_t rowBytes = line.size() * sizeof(uint32_t);
    for (int y = 0; y < picture.height; y++) {
        picture.row(y, line.data());
        uint32_t* target = out + size_t(y) * size_t(outPitch);
        if (std::memcmp(target, line.data(), rowBytes) == 0) continue;
        std::memcpy(target, line.data(), rowBytes);
        // Joins a row to the last span when the gap from that span's end is under kSpanGap: span
        // {10, 2} ends at 12, so row 19 (gap 7) stretches it to {10, 10}, while row 20 (gap 8)
        // starts a new span.
        if (!changed.empty() && y - (changed.back().top + changed.back().count) < kSpanGap)
            changed.back().count = y - changed.back().top + 1;
        else
            changed.push_back(ROWSPAN{y, 1});
    }
}

// ---- Timers ----------------------------------------------------------------------

void TimerTable::start(uint32_t id, int ms) {
    // A period below 1 ms becomes 1, so the next due time is always later than now.
    if (ms < 1) ms = 1;
    int64_t due = nowMs() + ms;
    // Restarting an id replaces its period and due time in place, so each id has at most one
    // entry.
    for (auto& t : timers)
        if (t.id == id) {
            t.periodMs = ms;
            t.dueMs = due;
            return;
        }
    timers.push_back({id, ms, due});
}

void TimerTable::kill(uint32_t id) {
    // Removes the id's entry; an unknown id changes nothing.
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [id](const Timer& t) { return t.id == id; }),
                 timers.end());
}

// One due timer per call, the earliest due first; on a tie the entry first in the table wins. With
// a period of 100, due at 1000 and now 1350, it fires once and is next due at 1450.
bool TimerTable::takeDue(int64_t now, uint32_t& id) {
    Timer* first = nullptr;
    for (auto& t : timers)
        if (t.dueMs <= now && (!first || t.dueMs < first->dueMs)) first = &t;
    if (!first) return false;
    id = first->id;
    // The next tick counts from now: a late timer does not fire in a burst.
    first->dueMs = now + first->periodMs;
    return true;
}

// -1 when no timer runs; otherwise milliseconds to the earliest due time, 0 when one is overdue.
int64_t TimerTable::untilNext(int64_t now) const {
    int64_t best = -1;
    for (const auto& t : timers) {
        int64_t d = std::max<int64_t>(0, t.dueMs - now);
        if (best < 0 || d < best) best = d;
    }
    return best;
}

// ---- Socket readiness ------------------------------------------------------------

bool SocketWatch::poll(WINMSG& msg) {
    // A message is made only while armed, and reporting disarms; a later poll that finds the
    // socket not ready re-arms it. A socket that stays ready therefore gives one message until it
    // has been drained. The poll has a zero timeout and never waits.
    if (fd < 0) return false;
    pollfd p{fd, short(writable ? POLLOUT : POLLIN), 0};
    // POLLERR and POLLHUP count as ready, so a failed or closed socket is reported too.
    bool ready = ::poll(&p, 1, 0) > 0 && (p.revents & (POLLOUT | POLLIN | POLLERR | POLLHUP));
    if (!ready) {
        armed = true;
        return false;
    }
    if (!armed) return false;
    armed = false;
    msg = WINMSG{};
    msg.message = message;
    msg.wparam = uint32_t(fd);
    if (writable) fd = -1;  // "connected" is reported once
    return true;
}

// The same test as poll(), without taking a message or disarming; false while disarmed even when
// the socket is ready, as poll() would report.
bool SocketWatch::ready() const {
    if (fd < 0 || !armed) return false;
    pollfd p{fd, short(writable ? POLLOUT : POLLIN), 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLOUT | POLLIN | POLLERR | POLLHUP));
}

// ---- Fitting the picture to the window -------------------------------------------

FITBOX fitPicture(int picW, int picH, int winW, int winH) {
    FITBOX b;
    // Any non-positive size gives the all-zero box.
    if (picW <= 0 || picH <= 0 || winW <= 0 || winH <= 0) return b;
    if (picW == winW && picH == winH) return FITBOX{0, 0, picW, picH};
    // The larger scale that fits both ways, in exact integer steps.
    if (int64_t(winW) * picH <= int64_t(winH) * picW) {
        b.w = winW;
        // At least one pixel, so a very thin window still has a box.
        b.h = std::max(1, int(int64_t(picH) * winW / picW));
    } else {
        b.h = winH;
        b.w = std::max(1, int(int64_t(picW) * winH / picH));
    }
    b.x = (winW - b.w) / 2;
    b.y = (winH - b.h) / 2;
    return b;
}

bool windowToPicture(const FITBOX& box, int picW, int picH, int wx, int wy, int& px, int& py) {
    if (box.w <= 0 || box.h <= 0 || picW <= 0 || picH <= 0) return false;
    const bool inside = wx >= box.x && wy >= box.y && wx < box.x + box.w && wy < box.y + box.h;
    // Scales the offset into the box; with the box above, window (641, 600) gives picture (320,
    // 249). Points outside the box are clamped to the nearest edge pixel, and only the return
    // value tells that they were outside.
    px = int(int64_t(wx - box.x) * picW / box.w);
    py = int(int64_t(wy - box.y) * picH / box.h);
    if (wx < box.x) px = 0;
    if (wy < box.y) py = 0;
    px = std::clamp(px, 0, picW - 1);
    py = std::clamp(py, 0, picH - 1);
    return inside;
}

void pictureToWindow(const FITBOX& box, int picW, int picH, int px, int py, int& wx, int& wy) {
    if (picW <= 0 || picH <= 0) {
        wx = px;
        wy = py;
        return;
    }
    // (2p + 1) / 2 is the middle of picture pixel p: p 320 in a 1280-wide box over a 640-wide
    // picture gives 641.
    wx = box.x + int((int64_t(px) * 2 + 1) * box.w / (int64_t(picW) * 2));
    wy = box.y + int((int64_t(py) * 2 + 1) * box.h / (int64_t(picH) * 2));
}

void scalePicture(const std::vector<uint32_t>& pic, int picW, int picH, const FITBOX& box,
                  std::vector<uint32_t>& out, int outW) {
    if (picW <= 0 || picH <= 0 || box.w <= 0 || box.h <= 0) return;
    // Returns without writing when a size is non-positive or pic is too small to hold the picture.
    if (pic.size() < size_t(picW) * size_t(picH)) return;
    // The picture columns [x0, x1) under each window column.
    std::vector<int> x0(size_t(box.w)), x1(size_t(box.w));
    for (int x = 0; x < box.w; x++) {
        x0[size_t(x)] = int(int64_t(x) * picW / box.w);
        // At least one column each, so enlarging still samples a pixel: shrinking 640 into 320
        // gives column 10 picture columns 20-21, and enlarging 640 into 1280 gives column 3 column
        // 1 only.
        x1[size_t(x)] = std::max(x0[size_t(x)] + 1, int(int64_t(x + 1) * picW / box.w));
    }
    for (int y = 0; y < box.h; y++) {
        const int ty = box.y + y;
        // A box row is skipped unless it fits entirely inside out; columns are clipped one by one
        // below.
        if (ty < 0 || size_t(ty + 1) * size_t(outW) > out.size()) continue;
        const int y0 = int(int64_t(y) * picH / box.h);
        const int y1 = std::max(y0 + 1, int(int64_t(y + 1) * picH / box.h));
        uint32_t* row = out.data() + size_t(ty) * size_t(outW);
        for (int x = 0; x < box.w; x++) {
            const int tx = box.x + x;
            if (tx < 0 || tx >= outW) continue;
            uint32_t r = 0, g = 0, b = 0, n = 0;
            for (int sy = y0; sy < y1; sy++) {
                const uint32_t* src = pic.data() + size_t(sy) * size_t(picW);
                for (int sx = x0[size_t(x)]; sx < x1[size_t(x)]; sx++) {
                    const uint32_t p = src[sx];
                    r += (p >> 16) & 0xFF;
                    g += (p >> 8) & 0xFF;
                    b += p & 0xFF;
                    n++;
                }
            }
            // n is at least 1 because each range holds one row and one column or more; each
            // channel is averaged separately and the top byte left 0.
            row[tx] = ((r / n) << 16) | ((g / n) << 8) | (b / n);
        }
    }
}

} // namespace platform
