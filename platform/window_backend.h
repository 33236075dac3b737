// Inside the window layer: what each backend implements. Only window.cpp,
// null_window.cpp and sdl_window.cpp include this file.
#pragma once

#include "platform/window.h"

#include <memory>

namespace platform {

class WindowBackend {
public:
    virtual ~WindowBackend() = default;
    virtual void desktopSize(int& width, int& height) = 0;
    virtual void usableSize(int& width, int& height) = 0;
    virtual bool open(const WINDOWSPEC& spec) = 0;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;
    virtual void setTitle(std::string_view title) = 0;
    virtual void setClientSize(int width, int height) = 0;
    virtual void systemAction(uint32_t syscmd) = 0;
    virtual void present(const FRAMEVIEW& frame, int w, int h, const MENUSOURCE& menu) = 0;
    virtual bool nextMessage(WINMSG& msg, int timeoutMs) = 0;
    virtual bool messageWaiting() = 0;
    virtual void startTimer(uint32_t id, int ms) = 0;
    virtual void killTimer(uint32_t id) = 0;
    virtual void showPointer(bool shown) = 0;
    virtual void warpPointer(int x, int y) = 0;
    virtual void confinePointer(int x1, int y1, int x2, int y2) = 0;
    virtual void releasePointer() = 0;
    virtual void beep() = 0;
    virtual void watchSocket(int fd, uint32_t message, bool writable) = 0;
};

// The null backend, one per process (its script and record outlive a
// selection change, so a test can set the desktop before the shell starts).
WindowBackend& nullBackend();
// A new SDL backend, or null when SDL support cannot start.
std::unique_ptr<WindowBackend> makeSdlBackend();

// Timers as both backends keep them: ids with a period and the next due time
// on the platform clock.
struct TimerTable {
    struct Timer {
        uint32_t id;
        int periodMs;
        int64_t dueMs;
    };
    std::vector<Timer> timers;
    void start(uint32_t id, int ms);
    void kill(uint32_t id);
    // The id of a timer due at `nowMs` (re-armed for its next period), or false.
    bool takeDue(int64_t nowMs, uint32_t& id);
    // Milliseconds until the next timer is due (0 if one is due); -1 with none.
    int64_t untilNext(int64_t nowMs) const;
};

// Sockets watched for readiness, shared by both backends: polled with a zero
// timeout, one message per ready socket.
struct SocketWatch {
    int fd = -1;
    uint32_t message = 0;
    bool writable = false;
    bool armed = true;
    // True (with the message filled) when the socket became ready: a
    // "connected" watch fires once, then stops; a "readable" one fires once
    // per time the socket turns readable (as the original notification
    // does), so unread data does not flood the queue.
    bool poll(WINMSG& msg);
    // Whether poll would report the socket now (nothing taken).
    bool ready() const;
};

} // namespace platform
