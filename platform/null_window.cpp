// The null window: no window at all. Messages come from a scripted queue
// (tests post them; a batch run has none), timers tick on the platform
// clock, and the last presented frame is noted so it can be written as PNG.
#include "platform/clock.h"
#include "platform/window_backend.h"

#include <algorithm>
#include <deque>

namespace platform {

namespace {

class NullBackend : public WindowBackend {
public:
    int desktopW = 1920, desktopH = 1080;
    int usableW = 1920, usableH = 1040;
    bool opened = false;
    std::deque<WINMSG> queue;
    TimerTable timers;
    SocketWatch socket;
    nullwindow::RECORD rec;
    // The buffers of the last present; composed into `window` only when a
    // picture is asked for (a batch run presents at every progress line).
    FRAMEVIEW frame;
    int frameW = 0, frameH = 0;
    MENUSOURCE menu;
    std::vector<uint32_t> window;
    int windowW = 0, windowH = 0;

    void compose() {
        if (rec.presents == 0) return;
        const MENUIMAGE none;
        composeWindow(frame, frameW, frameH, menu ? menu() : none, window, windowW, windowH);
    }

    void desktopSize(int& w, int& h) override { w = desktopW, h = desktopH; }
    void usableSize(int& w, int& h) override { w = usableW, h = usableH; }
    bool open(const WINDOWSPEC& spec) override {
        opened = true;
        rec.spec = spec;
        rec.clientWidth = spec.clientWidth;
        rec.clientHeight = spec.clientHeight;
        return true;
    }
    bool isOpen() const override { return opened; }
    void close() override {
        opened = false;
        timers.timers.clear();
        socket = SocketWatch{};
    }
    void setTitle(std::string_view t) override { rec.spec.title = std::string(t); }
    void setClientSize(int w, int h) override {
        rec.clientWidth = w;
        rec.clientHeight = h;
    }
    void systemAction(uint32_t syscmd) override { rec.systemActions.push_back(syscmd); }

    void present(const FRAMEVIEW& f, int w, int h, const MENUSOURCE& menu) override {
        rec.presents++;
        frame = f;
        frameW = w;
        frameH = h;
        this->menu = menu;
    }

    bool nextMessage(WINMSG& msg, int timeoutMs) override {
        if (!queue.empty()) {
            msg = queue.front();
            queue.pop_front();
            return true;
        }
        if (socket.poll(msg)) return true;
        uint32_t id = 0;
        int64_t now = nowMs();
        if (!timers.takeDue(now, id)) {
            // Nothing scripted: only a timer can still come. Waiting for it
            // passes the clock's time (a test clock just advances); with no
            // timer, or one beyond the time-out, nothing comes at all.
            int64_t until = timers.untilNext(now);
            if (until < 0 || timeoutMs == 0 || (timeoutMs > 0 && until > timeoutMs)) {
                if (timeoutMs > 0) sleepMs(timeoutMs);
                return false;
            }
            sleepMs(until);
            if (!timers.takeDue(nowMs(), id)) return false;
        }
        msg = WINMSG{};
        msg.message = kMsgTimer;
        msg.wparam = id;
        return true;
    }
    bool messageWaiting() override {
        if (!queue.empty() || socket.ready()) return true;
        return timers.untilNext(nowMs()) == 0;
    }
    void startTimer(uint32_t id, int ms) override {
        rec.timersStarted.push_back(id);
        timers.start(id, ms);
    }
    void killTimer(uint32_t id) override { timers.kill(id); }
    void showPointer(bool shown) override { rec.pointerShown = shown; }
    void warpPointer(int x, int y) override {
        rec.pointerX = x;
        rec.pointerY = y;
    }
    void confinePointer(int x1, int y1, int x2, int y2) override {
        rec.confined = true;
        rec.confineX1 = x1, rec.confineY1 = y1, rec.confineX2 = x2, rec.confineY2 = y2;
    }
    void releasePointer() override { rec.confined = false; }
    void beep() override { rec.beeps++; }
    void watchSocket(int fd, uint32_t message, bool writable) override {
        socket = SocketWatch{};
        socket.fd = fd;
        socket.message = message;
        socket.writable = writable;
    }
};

NullBackend& theNull() {
    static NullBackend b;
    return b;
}

} // namespace

WindowBackend& nullBackend() { return theNull(); }

namespace nullwindow {

void setDesktop(int width, int height, int usableWidth, int usableHeight) {
    NullBackend& b = theNull();
    b.desktopW = width;
    b.desktopH = height;
    b.usableW = usableWidth > 0 ? usableWidth : width;
    b.usableH = usableHeight > 0 ? usableHeight : height - 40;
}

void post(const WINMSG& msg) { theNull().queue.push_back(msg); }

void reset() {
    NullBackend& b = theNull();
    int w = b.desktopW, h = b.desktopH, uw = b.usableW, uh = b.usableH;
    b = NullBackend{};
    b.desktopW = w, b.desktopH = h, b.usableW = uw, b.usableH = uh;
}

const RECORD& record() { return theNull().rec; }

bool savePng(std::string_view logicalPath) {
    NullBackend& b = theNull();
    b.compose();
    if (b.rec.presents == 0 || b.windowW <= 0 || b.windowH <= 0) return false;
    return writePng(logicalPath, FRAMEVIEW{b.window.data(), b.windowW, b.windowH, b.windowW});
}

const std::vector<uint32_t>& lastWindow(int& width, int& height) {
    theNull().compose();
    width = theNull().windowW;
    height = theNull().windowH;
    return theNull().window;
}

} // namespace nullwindow

} // namespace platform
