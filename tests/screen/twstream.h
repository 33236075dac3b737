// Builds TWINDOW streams for tests and benchmarks: opcodes and operands in
// their stored byte order (coordinates big-endian).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace twtest {

// Appends bytes in stored order; each helper returns the stream itself, so calls chain.
struct Stream {
    std::vector<uint8_t> bytes;

    Stream& b(uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    Stream& bs(std::initializer_list<uint8_t> vs) {
        bytes.insert(bytes.end(), vs);
        return *this;
    }
    // Writes high byte first: w(0x0102) appends 0x01 then 0x02.
    Stream& w(uint16_t v) { return b(uint8_t(v >> 8)).b(uint8_t(v)); }
    // A point is x then y; a box is two points.
    Stream& pt(uint16_t x, uint16_t y) { return w(x).w(y); }
    Stream& box(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
        return pt(x1, y1).pt(x2, y2);
    }

    // Events, one helper per shape the tests use.
    Stream& fill(uint8_t c, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
        return b(0xAA).b(c).box(x1, y1, x2, y2);
    }
    Stream& outline(uint8_t c, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
        // Adds a zero 16-bit word after the box, unlike `fill`.
        return b(0xCB).b(c).box(x1, y1, x2, y2).w(0);
    }
    Stream& frame(uint8_t op, uint8_t c, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2,
                  uint16_t width) {
        return b(op).b(c).box(x1, y1, x2, y2).w(width);
    }
    Stream& polyline(uint8_t op, uint8_t c, std::initializer_list<std::pair<uint16_t, uint16_t>> ps) {
        // The point count is stored in one byte, so a list of more than 255 points is written with
        // a wrapped count.
        b(op).b(c).b(uint8_t(ps.size()));
        for (auto [x, y] : ps) pt(x, y);
        return *this;
    }
    Stream& circle(uint8_t c, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
        return b(0x84).b(c).box(x1, y1, x2, y2);
    }
    Stream& arc(uint8_t c, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t x3,
                uint16_t y3) {
        return b(0x86).b(c).pt(x1, y1).pt(x2, y2).pt(x3, y3);
    }
    Stream& flood(uint8_t c, uint16_t x, uint16_t y) { return b(0xAC).b(c).pt(x, y); }
    Stream& viewport(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
        // Writes a zero in the byte where the other shapes put a colour.
        return b(0xBA).b(0).box(x1, y1, x2, y2);
    }
    Stream& end() { return b(0xFF); }

    // The stream padded with 0xFF to a whole page.
    std::vector<uint8_t> page(size_t size = 3200) const {
        std::vector<uint8_t> p = bytes;
        // Pads with the end byte 0xFF; a stream longer than `size` is cut short instead.
        p.resize(size, 0xFF);
        return p;
    }
};

} // namespace twtest
