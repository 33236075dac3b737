// The SDL2 window backend: the one window (menu strip on top, client area
// below), its events translated into window messages, timers on the
// platform clock, pointer control and a short beep.
//
// The window's state changes (maximise, restore, minimise) happen in SDL
// before the program hears of them, while the window procedure expects to
// be asked first. So a change the user makes is reported as a system
// command and, unless the procedure lets it through (systemAction) before
// the next message is taken, undone.
#include "platform/clock.h"
#include "platform/window_backend.h"

#include <SDL.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>

namespace platform {

namespace {

// Virtual-key codes of the keys the program can tell apart; 0 for others.
uint32_t virtualKey(SDL_Keycode k) {
    if (k >= SDLK_a && k <= SDLK_z) return uint32_t('A' + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9) return uint32_t('0' + (k - SDLK_0));
    if (k >= SDLK_F1 && k <= SDLK_F12) return kVkF1 + uint32_t(k - SDLK_F1);
    if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return 97 + uint32_t(k - SDLK_KP_1);
    switch (k) {
    case SDLK_BACKSPACE: return kVkBack;
    case SDLK_TAB: return kVkTab;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return kVkReturn;
    case SDLK_ESCAPE: return kVkEscape;
    case SDLK_SPACE: return 32;
    case SDLK_PAGEUP: return kVkPrior;
    case SDLK_PAGEDOWN: return kVkNext;
    case SDLK_END: return kVkEnd;
    case SDLK_HOME: return kVkHome;
    case SDLK_LEFT: return kVkLeft;
    case SDLK_UP: return kVkUp;
    case SDLK_RIGHT: return kVkRight;
    case SDLK_DOWN: return kVkDown;
    case SDLK_INSERT: return kVkInsert;
    case SDLK_DELETE: return kVkDelete;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return 16;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return 17;
    case SDLK_LALT:
    case SDLK_RALT: return 18;
    case SDLK_KP_0: return 96;
    case SDLK_KP_MULTIPLY: return 106;
    case SDLK_KP_PLUS: return 107;
    case SDLK_KP_MINUS: return 109;
    case SDLK_KP_PERIOD: return 110;
    case SDLK_KP_DIVIDE: return 111;
    case SDLK_SEMICOLON: return 186;
    case SDLK_EQUALS: return 187;
    case SDLK_COMMA: return 188;
    case SDLK_MINUS: return 189;
    case SDLK_PERIOD: return 190;
    case SDLK_SLASH: return 191;
    case SDLK_BACKQUOTE: return 192;
    case SDLK_LEFTBRACKET: return 219;
    case SDLK_BACKSLASH: return 220;
    case SDLK_RIGHTBRACKET: return 221;
    case SDLK_QUOTE: return 222;
    default: return 0;
    }
}

// One Unicode character as a Windows-1252 byte; 0 when it has none.
uint8_t cp1252(uint32_t u) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return uint8_t(u);
    static const uint16_t high[32] = {
        0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};
    for (int i = 0; i < 32; i++)
        if (high[i] == u) return uint8_t(0x80 + i);
    return 0;
}

// Decodes UTF-8 text into code points (malformed bytes are skipped).
template <typename F> void eachCodePoint(const char* s, F f) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        uint32_t u = *p;
        int more = u < 0x80 ? 0 : (u >> 5) == 6 ? 1 : (u >> 4) == 14 ? 2 : (u >> 3) == 30 ? 3 : -1;
        if (more < 0) {
            p++;
            continue;
        }
        u &= more == 0 ? 0x7F : more == 1 ? 0x1F : more == 2 ? 0x0F : 0x07;
        p++;
        bool ok = true;
        for (int i = 0; i < more; i++, p++) {
            if ((*p & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            u = (u << 6) | (*p & 0x3F);
        }
        if (ok) f(u);
    }
}

// Opens the default sound device for the beep's mono 16-bit tone; 0 when
// there is none. The sound libraries write their own complaints to standard
// error while they look for a device (lines for each driver tried on a
// machine without one); those are held back, the failure is enough.
SDL_AudioDeviceID openAudio(int rate) {
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    SDL_AudioDeviceID device = 0;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        SDL_AudioSpec want{}, have{};
        want.freq = rate;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 512;
        device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device) SDL_PauseAudioDevice(device, 0);
    }
    if (saved >= 0 && null >= 0) ::dup2(saved, STDERR_FILENO);
    if (null >= 0) ::close(null);
    if (saved >= 0) ::close(saved);
    return device;
}

// The window's frame log, kept only when TORVANE_FRAMELOG names a file (the
// start-up benchmark reads it): a line when the window is made and one for
// each picture shown, each with the monotonic clock's time in nanoseconds
// and, for a picture, a hash of the pixels the window then holds, so a
// reader can tell when the window first showed the picture it settled on.
class FrameLog {
public:
    FrameLog() = default;
    FrameLog(const FrameLog&) = delete;
    FrameLog& operator=(const FrameLog&) = delete;
    ~FrameLog() {
        if (file_) std::fclose(file_);
    }
    void open() {
        if (file_) std::fclose(file_);
        file_ = nullptr;
        const char* path = std::getenv("TORVANE_FRAMELOG");
        if (path && *path) file_ = std::fopen(path, "w");
    }
    bool on() const { return file_ != nullptr; }
    void window() { line("window"); }
    // The picture of w x h pixels, `pitch` pixels a row. `changed`, when
    // given, names the only rows that differ from the last picture logged
    // (the window's own pixels, composed over it): the others keep their
    // hashes, so a picture that changed little costs little to log.
    void picture(const uint32_t* pixels, int w, int h, int pitch, const std::vector<ROWSPAN>* changed) {
        if (!file_) return;
        if (!changed || w != width_ || size_t(h) != rows_.size()) {
            width_ = w;
            rows_.assign(size_t(h), 0);
            for (int y = 0; y < h; y++) rows_[size_t(y)] = rowhash(pixels + size_t(y) * size_t(pitch), w);
        } else {
            for (const ROWSPAN& span : *changed)
                for (int y = span.top; y < span.top + span.count; y++)
                    rows_[size_t(y)] = rowhash(pixels + size_t(y) * size_t(pitch), w);
        }
        uint64_t hash = kBasis;
        for (uint64_t r : rows_) hash = (hash ^ r) * kPrime;
        char text[40];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
        line(text);
    }

private:
    static constexpr uint64_t kBasis = 1469598103934665603ull, kPrime = 1099511628211ull;
    std::FILE* file_ = nullptr;
    int width_ = 0;
    std::vector<uint64_t> rows_;   // the hash of each row of the last picture

    // A row's colours (the low 24 bits of each pixel), two pixels a word in
    // four independent chains.
    static uint64_t rowhash(const uint32_t* row, int w) {
        uint64_t lane[4] = {kBasis, kBasis + 1, kBasis + 2, kBasis + 3};
        int x = 0;
        for (; x + 8 <= w; x += 8)
            for (int i = 0; i < 4; i++) {
                const uint64_t word = uint64_t(row[x + 2 * i] & 0xFFFFFFu) |
                                      uint64_t(row[x + 2 * i + 1] & 0xFFFFFFu) << 32;
                lane[i] = (lane[i] ^ word) * kPrime;
            }
        for (; x < w; x++) lane[0] = (lane[0] ^ (row[x] & 0xFFFFFFu)) * kPrime;
        return (((lane[0] ^ lane[1]) * kPrime ^ lane[2]) * kPrime ^ lane[3]) * kPrime;
    }

    void line(const char* what) {
        if (!file_) return;
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        std::fprintf(file_, "%lld %s\n", static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec, what);
        std::fflush(file_);
    }
};

// The open window, for the test shim below.
SDL_Window* openWindowForTests = nullptr;

// Video drivers that show nothing on any screen.
bool unseen(const char* driver) {
    return SDL_strcasecmp(driver, "offscreen") == 0 || SDL_strcasecmp(driver, "dummy") == 0 ||
           SDL_strcasecmp(driver, "evdev") == 0;
}

// Says on standard error that no window can be opened and why; the program
// then runs without one.
void cannotopen(const char* why) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) display = std::getenv("WAYLAND_DISPLAY");
    std::fprintf(stderr, "no window: the display \"%s\" cannot be opened (%s); running without a window\n",
                 display ? display : "", why);
}

class SdlBackend : public WindowBackend {
public:
    SdlBackend() = default;
    ~SdlBackend() override {
        close();
        if (audio_) SDL_CloseAudioDevice(audio_);
        SDL_Quit();
    }

    bool start() {
        // The window surface in plain memory: with the accelerated framebuffer
        // SDL makes a renderer of its own (a window mapped, destroyed and mapped
        // again, and the driver's threads and memory) for the same pixels.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            cannotopen(SDL_GetError());
            return false;
        }
        // A display that cannot be opened leaves SDL with a driver that draws
        // where no one sees it: the program would wait for a user who is not
        // there. Such a driver is taken only when asked for by name.
        const char* driver = SDL_GetCurrentVideoDriver();
        const char* asked = std::getenv("SDL_VIDEODRIVER");
        if (driver && unseen(driver) && !(asked && SDL_strcasecmp(asked, driver) == 0)) {
            cannotopen((std::string("only the video driver \"") + driver + "\" started, which shows nothing").c_str());
            SDL_Quit();
            return false;
        }
        SDL_StartTextInput();
        framelog_.open();
        return true;
    }

    void desktopSize(int& w, int& h) override {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
            w = mode.w;
            h = mode.h;
        } else {
            w = 640;
            h = 480;
        }
    }

    void usableSize(int& w, int& h) override {
        SDL_Rect r;
        if (SDL_GetDisplayUsableBounds(0, &r) == 0) {
            w = r.w;
            h = r.h - kTitleBar;
        } else {
            desktopSize(w, h);
        }
    }

    bool open(const WINDOWSPEC& spec) override {
        close();
        menuHeight_ = spec.menuHeight;
        Uint32 flags = SDL_WINDOW_SHOWN | (spec.resizable ? SDL_WINDOW_RESIZABLE : 0);
        window_ = SDL_CreateWindow(spec.title.c_str(), SDL_WINDOWPOS_UNDEFINED,
                                   SDL_WINDOWPOS_UNDEFINED, spec.clientWidth,
                                   spec.clientHeight + spec.menuHeight, flags);
        openWindowForTests = window_;
        if (window_) framelog_.window();
        return window_ != nullptr;
    }
    bool isOpen() const override { return window_ != nullptr; }
    void close() override {
        if (window_) SDL_DestroyWindow(window_);
        window_ = nullptr;
        openWindowForTests = nullptr;
        shownOn_ = nullptr;
        queue_.clear();
        timers_.timers.clear();
        socket_ = SocketWatch{};
    }
    void setTitle(std::string_view t) override {
        if (window_) SDL_SetWindowTitle(window_, std::string(t).c_str());
    }
    void setClientSize(int w, int h) override {
        if (window_) SDL_SetWindowSize(window_, w, h + menuHeight_);
    }

    void systemAction(uint32_t cmd) override {
        if (!window_) return;
        if (awaiting_ == cmd) {
            // The user's change stands; tell the procedure the size it left.
            awaiting_ = 0;
            postSize(cmd == 0xF030 ? 2 : 0);
            return;
        }
        switch (cmd) {
        case 0xF030: ownChange_ = SDL_WINDOWEVENT_MAXIMIZED, SDL_MaximizeWindow(window_); break;
        case 0xF120: ownChange_ = SDL_WINDOWEVENT_RESTORED, SDL_RestoreWindow(window_); break;
        case 0xF020: ownChange_ = SDL_WINDOWEVENT_MINIMIZED, SDL_MinimizeWindow(window_); break;
        default: break;
        }
    }

    void present(const FRAMEVIEW& f, int w, int h, const MENUSOURCE& source) override {
        if (!window_) return;
        const MENUIMAGE& menu = source();
        for (int i = 0; i < 2; i++) {
            drop_[i] = SDL_Rect{menu.dropX[i], menu.dropY[i], menu.drop[i].pixels ? menu.drop[i].width : 0,
                                menu.drop[i].pixels ? menu.drop[i].height : 0};
        }
        composedSize(f, w, h, menu, composedW_, composedH_);
        SDL_Surface* target = SDL_GetWindowSurface(window_);
        if (!target || composedW_ <= 0 || composedH_ <= 0) return;
        // A window the user made another size shows the whole picture scaled
        // to it; the pointer's events are mapped back (toPicture).
        fit_ = fitPicture(composedW_, composedH_, target->w, target->h);
        // Only a window of the picture's own size shows it as it is. One
        // made larger one way only holds it at its own size too, but centred
        // with black beside it: that goes the scaled way, which places it
        // where the pointer's events are mapped from.
        const bool ownsize = target->w == composedW_ && target->h == composedH_;
        if (ownsize && target->format->format == SDL_PIXELFORMAT_RGB888 && !SDL_MUSTLOCK(target)) {
            // The picture at its own size goes straight into the window's
            // pixels, and only the rows that changed go to the display; all
            // of it when the display may have lost what it showed.
            auto* pixels = static_cast<uint32_t*>(target->pixels);
            const int pitch = target->pitch / 4;
            composeChanges(f, w, h, menu, pixels, pitch, spans_);
            const bool whole = target != shownOn_;
            if (whole) {
                SDL_UpdateWindowSurface(window_);
            } else if (!spans_.empty()) {
                rects_.clear();
                for (const ROWSPAN& s : spans_) rects_.push_back(SDL_Rect{0, s.top, composedW_, s.count});
                SDL_UpdateWindowSurfaceRects(window_, rects_.data(), int(rects_.size()));
            }
            shownOn_ = target;
            framelog_.picture(pixels, composedW_, composedH_, pitch, whole ? nullptr : &spans_);
            return;
        }
        shownOn_ = nullptr;
        composeWindow(f, w, h, menu, composed_, composedW_, composedH_);
        std::vector<uint32_t>* shown = &composed_;
        int shownW = composedW_, shownH = composedH_;
        if (!ownsize) {
            scaled_.assign(size_t(target->w) * size_t(target->h), 0);
            scalePicture(composed_, composedW_, composedH_, fit_, scaled_, target->w);
            shown = &scaled_;
            shownW = target->w;
            shownH = target->h;
        }
        SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(
            shown->data(), shownW, shownH, 32, shownW * 4, SDL_PIXELFORMAT_RGB888);
        if (!src) return;
        SDL_FillRect(target, nullptr, 0);
        SDL_BlitSurface(src, nullptr, target, nullptr);
        SDL_FreeSurface(src);
        SDL_UpdateWindowSurface(window_);
        framelog_.picture(shown->data(), shownW, shownH, shownW, nullptr);
    }

    bool nextMessage(WINMSG& msg, int timeoutMs) override {
        const int64_t deadline = timeoutMs > 0 ? nowMs() + timeoutMs : 0;
        for (;;) {
            settleChange();
            SDL_Event ev;
            while (SDL_PollEvent(&ev)) translate(ev);
            if (take(msg)) return true;
            if (timeoutMs == 0) return false;
            int64_t now = nowMs();
            int64_t wait = timers_.untilNext(now);
            if (socket_.fd >= 0 && (wait < 0 || wait > kSocketPollMs)) wait = kSocketPollMs;
            if (timeoutMs > 0) {
                int64_t left = deadline - now;
                if (left <= 0) return false;
                if (wait < 0 || wait > left) wait = left;
            }
            int got = wait < 0 ? SDL_WaitEvent(&ev) : SDL_WaitEventTimeout(&ev, int(wait));
            if (got) translate(ev);
        }
    }

    bool messageWaiting() override {
        settleChange();
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) translate(ev);
        return !queue_.empty() || socket_.ready() || timers_.untilNext(nowMs()) == 0;
    }

    void startTimer(uint32_t id, int ms) override { timers_.start(id, ms); }
    void killTimer(uint32_t id) override { timers_.kill(id); }
    void showPointer(bool shown) override { SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); }
    void warpPointer(int x, int y) override {
        if (!window_) return;
        y += menuHeight_;
        toWindow(x, y);
        SDL_WarpMouseInWindow(window_, x, y);
    }
    void confinePointer(int x1, int y1, int x2, int y2) override {
        if (!window_) return;
        y1 += menuHeight_;
        y2 += menuHeight_;
        toWindow(x1, y1);
        toWindow(x2, y2);
        SDL_Rect r{x1, y1, x2 - x1 + 1, y2 - y1 + 1};
        SDL_SetWindowMouseRect(window_, &r);
    }
    void releasePointer() override {
        if (window_) SDL_SetWindowMouseRect(window_, nullptr);
    }

    void beep() override {
        // A short, quiet tone. The sound device is looked for at the first
        // beep only; without one there is no beep.
        if (!audioTried_) {
            audioTried_ = true;
            audio_ = openAudio(kRate);
        }
        if (!audio_) return;
        const int n = kRate * kBeepMs / 1000;
        std::vector<int16_t> tone(size_t(n), 0);
        for (int i = 0; i < n; i++) tone[size_t(i)] = ((i * kBeepHz * 2 / kRate) & 1) ? 3000 : -3000;
        SDL_QueueAudio(audio_, tone.data(), Uint32(tone.size() * sizeof(int16_t)));
    }

    void watchSocket(int fd, uint32_t message, bool writable) override {
        socket_ = SocketWatch{};
        socket_.fd = fd;
        socket_.message = message;
        socket_.writable = writable;
    }

private:
    static constexpr int kTitleBar = 30;      // estimated title bar of a full-screen window
    static constexpr int kSocketPollMs = 20;  // how often a watched socket is looked at
    static constexpr int kRate = 22050, kBeepHz = 880, kBeepMs = 120;

    SDL_Window* window_ = nullptr;
    int menuHeight_ = 19;
    std::deque<WINMSG> queue_;
    TimerTable timers_;
    SocketWatch socket_;
    SDL_AudioDeviceID audio_ = 0;
    bool audioTried_ = false;     // the sound device was looked for
    std::vector<uint32_t> composed_;
    int composedW_ = 0, composedH_ = 0;
    FITBOX fit_;                  // where the picture stands in the window
    std::vector<uint32_t> scaled_;  // the picture scaled to the window
    // The window surface whose pixels hold the picture last shown, as the
    // display shows it (null when the next present sends the whole picture:
    // at first, after a scaled picture and when the window was exposed).
    SDL_Surface* shownOn_ = nullptr;
    std::vector<ROWSPAN> spans_;  // the rows the last present changed
    std::vector<SDL_Rect> rects_;
    SDL_Rect drop_[2] = {};
    bool menuPress_ = false;      // the left button went down in the menus
    FrameLog framelog_;

    uint32_t awaiting_ = 0;       // a system command of the user's, not yet let through
    bool delivered_ = false;      //   and handed out to the procedure
    Uint8 undo_ = 0;              //   the window event that undoes it
    Uint8 ownChange_ = 0;         // a change we made ourselves, expected back from SDL

    void post(uint32_t message, uint32_t wparam = 0, uint32_t lparam = 0, bool ctrl = false) {
        WINMSG m;
        m.message = message;
        m.wparam = wparam;
        m.lparam = lparam;
        m.ctrl = ctrl;
        queue_.push_back(m);
    }

    void postSize(uint32_t kind) {
        int w = 0, h = 0;
        SDL_GetWindowSize(window_, &w, &h);
        post(kMsgSize, kind, packPoint(w, std::max(0, h - menuHeight_)));
    }

    bool take(WINMSG& msg) {
        if (!queue_.empty()) {
            msg = queue_.front();
            queue_.pop_front();
            if (awaiting_ && msg.message == kMsgSysCommand && msg.wparam == awaiting_)
                delivered_ = true;
            return true;
        }
        if (socket_.poll(msg)) return true;
        uint32_t id = 0;
        if (timers_.takeDue(nowMs(), id)) {
            msg = WINMSG{};
            msg.message = kMsgTimer;
            msg.wparam = id;
            return true;
        }
        return false;
    }

    // A user's change that the procedure saw and did not let through is
    // undone now.
    void settleChange() {
        if (!awaiting_ || !delivered_ || !window_) return;
        awaiting_ = 0;
        delivered_ = false;
        ownChange_ = undo_;
        if (undo_ == SDL_WINDOWEVENT_MAXIMIZED)
            SDL_MaximizeWindow(window_);
        else if (undo_ == SDL_WINDOWEVENT_MINIMIZED)
            SDL_MinimizeWindow(window_);
        else
            SDL_RestoreWindow(window_);
    }

    void userChange(uint32_t syscmd, Uint8 undo) {
        awaiting_ = syscmd;
        delivered_ = false;
        undo_ = undo;
        post(kMsgSysCommand, syscmd);
    }

    // A window made larger by hand grows from its top-left corner, so it
    // can reach past the screen's edges, where the picture fitted to it is
    // not seen: the window is moved back onto the screen's usable area, and
    // made no larger than that area. A maximised or full-screen window is
    // left where the system put it.
    void keepOnScreen() {
        if (!window_ || (SDL_GetWindowFlags(window_) & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN)))
            return;
        const int display = std::max(0, SDL_GetWindowDisplayIndex(window_));
        SDL_Rect area;
        if (SDL_GetDisplayUsableBounds(display, &area) != 0 || area.w <= 0 || area.h <= 0) return;
        int top = 0, left = 0, bottom = 0, right = 0;   // the frame, where the system says
        if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowPosition(window_, &x, &y);
        SDL_GetWindowSize(window_, &w, &h);
        const int fitW = std::max(1, std::min(w, area.w - left - right));
        const int fitH = std::max(1, std::min(h, area.h - top - bottom));
        const int fitX = std::max(area.x + left, std::min(x, area.x + area.w - right - fitW));
        const int fitY = std::max(area.y + top, std::min(y, area.y + area.h - bottom - fitH));
        if (fitW != w || fitH != h) SDL_SetWindowSize(window_, fitW, fitH);
        if (fitX != x || fitY != y) SDL_SetWindowPosition(window_, fitX, fitY);
    }

    // A window pixel as the picture's pixel; false outside the picture.
    bool toPicture(int& x, int& y) const {
        if (fit_.w <= 0) return true;   // nothing shown yet: as it is
        return windowToPicture(fit_, composedW_, composedH_, x, y, x, y);
    }
    void toWindow(int& x, int& y) const {
        if (fit_.w > 0) pictureToWindow(fit_, composedW_, composedH_, x, y, x, y);
    }

    bool inMenus(int x, int y) const {
        if (y >= 0 && y < menuHeight_) return true;
        for (const auto& r : drop_)
            if (r.w > 0 && x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h) return true;
        return false;
    }
    bool menuOpen() const { return drop_[0].w > 0; }

    void translate(const SDL_Event& ev) {
        bool ctrl = (SDL_GetModState() & KMOD_CTRL) != 0;
        switch (ev.type) {
        case SDL_QUIT: post(kMsgClose); break;
        case SDL_WINDOWEVENT: translateWindow(ev.window); break;
        case SDL_KEYDOWN: {
            uint32_t vk = virtualKey(ev.key.keysym.sym);
            if (!vk) break;
            bool alt = (ev.key.keysym.mod & KMOD_ALT) != 0;
            // F10 and Alt combinations are system keys on the original platform.
            post(alt || vk == kVkF10 ? kMsgSysKeyDown : kMsgKeyDown, vk, 0, ctrl);
            // These control characters also come as characters.
            if (!ctrl && !alt &&
                (vk == kVkBack || vk == kVkTab || vk == kVkReturn || vk == kVkEscape))
                post(kMsgChar, vk);
            break;
        }
        case SDL_TEXTINPUT:
            eachCodePoint(ev.text.text, [&](uint32_t u) {
                if (uint8_t c = cp1252(u)) post(kMsgChar, c);
            });
            break;
        case SDL_MOUSEMOTION: {
            int x = ev.motion.x, y = ev.motion.y;
            toPicture(x, y);
            if (inMenus(x, y) || (menuPress_ && menuOpen()))
                post(kMsgMenuMouse, 0, packPoint(x, y));
            else
                post(kMsgMouseMove, 0, packPoint(x, y - menuHeight_));
            break;
        }
        case SDL_MOUSEBUTTONDOWN: {
            int x = ev.button.x, y = ev.button.y;
            if (!toPicture(x, y)) break;   // on the black beside the picture
            bool left = ev.button.button == SDL_BUTTON_LEFT;
            if (ev.button.button != SDL_BUTTON_LEFT && ev.button.button != SDL_BUTTON_RIGHT) break;
            if (inMenus(x, y) || menuOpen()) {
                menuPress_ = left;
                post(kMsgMenuMouse, left ? 1 : 2, packPoint(x, y));
            } else {
                post(left ? kMsgLButtonDown : kMsgRButtonDown, 0, packPoint(x, y - menuHeight_));
            }
            break;
        }
        case SDL_MOUSEBUTTONUP: {
            if (ev.button.button != SDL_BUTTON_LEFT) break;
            int x = ev.button.x, y = ev.button.y;
            toPicture(x, y);
            if (menuPress_ || inMenus(x, y)) post(kMsgMenuMouse, 3, packPoint(x, y));
            menuPress_ = false;
            break;
        }
        default: break;
        }
    }

    void translateWindow(const SDL_WindowEvent& w) {
        // Anything but a move, the pointer or the focus may have cost the
        // display the picture (exposed, shown, resized): the next present
        // sends all of it.
        switch (w.event) {
        case SDL_WINDOWEVENT_MOVED:
        case SDL_WINDOWEVENT_ENTER:
        case SDL_WINDOWEVENT_LEAVE:
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
        case SDL_WINDOWEVENT_TAKE_FOCUS: break;
        default: shownOn_ = nullptr; break;
        }
        switch (w.event) {
        case SDL_WINDOWEVENT_EXPOSED: post(kMsgPaint); break;
        case SDL_WINDOWEVENT_MOVED: post(kMsgMove); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: post(kMsgSetFocus); break;
        case SDL_WINDOWEVENT_FOCUS_LOST: post(kMsgKillFocus); break;
        case SDL_WINDOWEVENT_CLOSE: post(kMsgSysCommand, 0xF060); break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            keepOnScreen();
            bool maximized = window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED);
            post(kMsgSize, maximized ? 2 : 0, packPoint(w.data1, std::max(0, w.data2 - menuHeight_)));
            post(kMsgPaint);   // the picture again, fitted to the new size
            break;
        }
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MINIMIZED: {
            if (ownChange_ == w.event) {
                ownChange_ = 0;
                if (w.event == SDL_WINDOWEVENT_MINIMIZED) post(kMsgSize, 1, 0);
                break;
            }
            Uint8 before = lastState_;
            lastState_ = w.event;
            if (w.event == SDL_WINDOWEVENT_MINIMIZED) {
                post(kMsgSysCommand, 0xF020);
                post(kMsgSize, 1, 0);
            } else {
                userChange(w.event == SDL_WINDOWEVENT_MAXIMIZED ? 0xF030 : 0xF120,
                           before ? before : Uint8(SDL_WINDOWEVENT_RESTORED));
            }
            return;
        }
        default: break;
        }
        if (w.event == SDL_WINDOWEVENT_MAXIMIZED || w.event == SDL_WINDOWEVENT_RESTORED ||
            w.event == SDL_WINDOWEVENT_MINIMIZED)
            lastState_ = w.event;
    }
    Uint8 lastState_ = SDL_WINDOWEVENT_RESTORED;
};

} // namespace

namespace sdltesting {

bool pushButton(int x, int y, int button, bool down) {
    if (backend() != Backend::Sdl || !SDL_WasInit(SDL_INIT_VIDEO)) return false;
    SDL_Event ev{};
    ev.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    ev.button.button = Uint8(button);
    ev.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    ev.button.clicks = 1;
    ev.button.x = x;
    ev.button.y = y;
    return SDL_PushEvent(&ev) == 1;
}

bool windowPixel(int x, int y, uint32_t& pixel) {
    if (backend() != Backend::Sdl || !SDL_WasInit(SDL_INIT_VIDEO)) return false;
    SDL_Window* w = openWindowForTests;
    SDL_Surface* s = nullptr;
    if (!w || !(s = SDL_GetWindowSurface(w)) || x < 0 || y < 0 || x >= s->w || y >= s->h)
        return false;
    Uint32 raw = 0;
    SDL_LockSurface(s);
    const auto* row = static_cast<const Uint8*>(s->pixels) + size_t(y) * size_t(s->pitch);
    std::memcpy(&raw, row + size_t(x) * s->format->BytesPerPixel, s->format->BytesPerPixel);
    SDL_UnlockSurface(s);
    Uint8 r, g, b;
    SDL_GetRGB(raw, s->format, &r, &g, &b);
    pixel = (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
    return true;
}

bool placeWindow(int x, int y, int width, int height) {
    if (backend() != Backend::Sdl || !SDL_WasInit(SDL_INIT_VIDEO) || !openWindowForTests) return false;
    SDL_SetWindowPosition(openWindowForTests, x, y);
    SDL_SetWindowSize(openWindowForTests, width, height);
    return true;
}

bool windowBox(int& x, int& y, int& width, int& height) {
    if (backend() != Backend::Sdl || !SDL_WasInit(SDL_INIT_VIDEO) || !openWindowForTests) return false;
    SDL_GetWindowPosition(openWindowForTests, &x, &y);
    SDL_GetWindowSize(openWindowForTests, &width, &height);
    return true;
}

} // namespace sdltesting

} // namespace platform

// What window.cpp finds by name when it loads this file as a module.
extern "C" __attribute__((visibility("default"))) platform::WindowBackend* torvaneSdlBackend() {
    auto b = std::make_unique<platform::SdlBackend>();
    if (!b->start()) return nullptr;
    return b.release();
}
extern "C" __attribute__((visibility("default"))) bool torvaneSdlPushButton(int x, int y, int button,
                                                                           bool down) {
    return platform::sdltesting::pushButton(x, y, button, down);
}
extern "C" __attribute__((visibility("default"))) bool torvaneSdlWindowPixel(int x, int y,
                                                                            uint32_t& pixel) {
    return platform::sdltesting::windowPixel(x, y, pixel);
}
extern "C" __attribute__((visibility("default"))) bool torvaneSdlPlaceWindow(int x, int y, int width,
                                                                            int height) {
    return platform::sdltesting::placeWindow(x, y, width, height);
}
extern "C" __attribute__((visibility("default"))) bool torvaneSdlWindowBox(int& x, int& y, int& width,
                                                                          int& height) {
    return platform::sdltesting::windowBox(x, y, width, height);
}
