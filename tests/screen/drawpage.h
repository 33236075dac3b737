// The drawing test page: every drawing event of the interpreter on one page
// (no text, symbols or bitmaps), ending in a chain to a second page. The
// golden images of twdump are drawn from it.
#pragma once

#include "tests/screen/twstream.h"

namespace twtest {

inline Stream drawingPage1() {
    Stream s;
    s.b(0x81);                                       // clear
    s.fill(8, 500, 500, 9500, 9500);                 // grey panel
    s.outline(3, 1000, 1000, 3000, 3000);            // white outline...
    s.flood(4, 2000, 2000);                          // ...filled red inside
    s.b(0xCF).b(7).box(3500, 1000, 5500, 3000).w(0); // input-field outline
    s.frame(0xBD, 5, 6000, 1000, 8000, 3000, 100);   // flat frame
    s.b(0xE7).b(7).box(8300, 1000, 9300, 3000).w(60).b(0).b(2).bs({'O', 'K'});
    s.frame(0xBE, 11, 1000, 3500, 3000, 5500, 150);  // raised
    s.frame(0xBF, 11, 3500, 3500, 5500, 5500, 150);  // sunken
    s.frame(0xC0, 1, 6000, 3500, 8000, 5500, 100);   // shadow right and below
    s.frame(0xC1, 2, 8400, 3700, 9300, 5300, 80);    // shadow left and above
    s.polyline(0x83, 7, {{1000, 6000}, {1500, 7000}, {2000, 6000}, {2500, 7000}});
    s.polyline(0x87, 5, {{1000, 7200}, {1500, 7600}, {2000, 7200}, {2500, 7600}, {3000, 7200}});
    s.circle(3, 3500, 6500, 4500, 6500);
    s.b(0x85).b(2).pt(5000, 6500).pt(6000, 6500).w(0).w(6000);  // ellipse
    s.arc(1, 6500, 7000, 7000, 6000, 7500, 7000);
    s.b(0x82).b(4).w(6).w(160).w(210).pt(8000, 6000).bs({0x22, 0x33, 0x44, 0x11, 0x56, 0x78});
    s.b(0xD7).w(0).b(1).b(4).pt(8000, 7000).pt(8500, 7500).pt(9000, 7000).pt(9200, 7600).bs({6, 0});
    s.b(0xCD).bs({0, 0, 0, 0, 0, 0, 0, 0, 1, 0});    // a point: stepped over
    s.viewport(1000, 7800, 4000, 9300);              // inside a viewport:
    s.fill(13, 0, 0, 10000, 10000);                  //   fills its box
    s.circle(7, 2500, 5000, 7500, 5000);             //   a circle scaled to it
    s.flood(4, 100, 100);                            //   flood fill passed over
    s.b(0xA3).b(20);                                 //   pause passed over
    s.b(0xBB);
    s.b(0xB9).w(1).box(0, 0, 1000, 1000);            // no picture library: nothing
    s.b(0xA3).b(2);                                  // a short pause
    s.bs({0xA2, 2});                                 // on to page 2
    s.fill(4, 0, 0, 10000, 10000);                   // never reached
    return s.end();
}

inline Stream drawingPage2() {
    Stream s;
    s.fill(10, 4500, 8000, 9000, 9300);
    s.outline(3, 4500, 8000, 9000, 9300);
    return s.end();
}

} // namespace twtest
