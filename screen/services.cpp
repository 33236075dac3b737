/*
 * Routes the screen layer's calls to outside work through the hooks in `services`. Each wrapper
 * passes its arguments on when its hook is set and otherwise falls back to a small default. The
 * defaults end the program directly, report launches on stderr without starting them, answer 255
 * or 0, and switch the online exchange off. The globals defined here are shared with the rest of
 * the screen layer.
 */
#include "screen/services.h"

#include "platform/window.h"
#include "screen/backbuffer.h"
#include "screen/dynbuf.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace screen {

SERVICES services;
ONLINE online;
uint8_t buildermode = 0;
int exitstatus = 0;

void appmain(int16_t argc, char** argv) {
    if (services.appmain) services.appmain(argc, argv);
}

void exitprogram() {
    if (services.exitprogram) {
        services.exitprogram();
        return;
    }
    // Without a hook, releases the back buffer, the dynamic buffer and the window before exiting
    // with exitstatus.
    destroybackbuffer();
    freedbuf();
    platform::closeWindow();
    std::fflush(nullptr);
    std::exit(exitstatus);
}

void menucommand() {
    if (services.menucommand) services.menucommand();
}

uint8_t pageaction(std::string_view pointtext, uint8_t code, int zero) {
    // 255 is the answer when no hook handles page actions.
    return services.pageaction ? services.pageaction(pointtext, code, zero) : 255;
}

void drawtabpanel() {
    if (services.drawtabpanel) services.drawtabpanel();
}

void runprogram(bool wait, bool show, std::string_view program, std::string_view argument) {
    if (services.runprogram) {
        services.runprogram(wait, show, program, argument);
        return;
    }
    std::fprintf(stderr, "launch (not started): %.*s %.*s\n", int(program.size()),
                 program.data(), int(argument.size()), argument.data());
}

void runprogramargs(bool wait, std::string_view program, const std::vector<std::string>& args) {
    if (services.runprogramargs) {
        services.runprogramargs(wait, program, args);
        return;
    }
    std::string line(program);
    for (const auto& a : args) line += " " + a;
    std::fprintf(stderr, "launch (not started): %s\n", line.c_str());
}

int runstandard(std::string_view name, int mode) {
    return services.runstandard ? services.runstandard(name, mode) : 0;
}

void launchwatch() {
    if (services.launchwatch) services.launchwatch();
}

void runmethod() {
    if (services.runmethod) services.runmethod();
}

void runcolumn() {
    if (services.runcolumn) services.runcolumn();
}

void serverexchange() {
    if (services.serverexchange) {
        services.serverexchange();
        return;
    }
    // Nobody can talk to the server: drop the exchange so the pump does not
    // try it again on every call.
    if (online.socket >= 0) platform::closeSocket(online.socket);
    online.socket = -1;
    online.socketusable = false;
    online.exchangekind = 0;
    online.connstate = 0;
}

int sendframe(uint16_t length, uint8_t type, const uint8_t* body) {
    if (services.sendframe) return services.sendframe(length, type, body);
    // Returning 0 stops sendframeall's repeat at once, and connstate goes to 0 as in
    // serverexchange's default.
    online.connstate = 0;
    return 0;
}

} // namespace screen
