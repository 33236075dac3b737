// The exchange with the maker's TCP server: one request, one reply, then
// the connection is closed. Request types: kRequestChartLookup (is a result
// chart there), kRequestToteStart and kRequestToteStop (online/services.h).
//
// Everything runs on the UI thread. serverrequest checks the connection,
// starts a non-blocking connect (TcpConnect) and pumps input; the window
// procedure turns the socket's "connected" event into connection state 2
// (screen::online.connstate) and the connect time-out into a failure; the
// input pump then runs serverexchange, which sends the request frame,
// receives the reply frame and closes.
//
// Frames (NETFRAME), both directions and also the hosting mode's: a 3-byte
// header (16-bit big-endian body length, then the type byte) and the body.
// A receiver stores the header at offset 0 of its buffer and the body from
// offset 4. A length of 0 or one with the top bit set has no body. The
// close notice is three zero bytes.
//
// Every wait is bounded: the connect by kConnectMs (kChartConnectMs for a
// chart look-up) on the program's clock, a frame's receive by kReceiveMs
// and a send by kSendMs of real waiting; a peer that stays silent past the
// bound counts as a broken link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace online {

constexpr int kRequestChartLookup = 3;

// "USERLINE": user name, three account integers, version text, free-data
// flag, account text, usage word.
constexpr const char* kUserLineFormat = "%s,%d,%d,%d,%s,%d,%s,%ld";
constexpr const char* kChartLookupFormat = "%s,%s ";
// The user-name file of the home folder, read at start-up.
constexpr const char* kUserNameFile = "\\torvroot\\username.txt";
// Written after a free-data download; reported (and deleted) once.
constexpr const char* kFreeDataMarker = "\\torvroot\\freedata.fil";

constexpr const char* kUnableToConnectText = "Torvane is unable to connect to the Ostrevik Server";
constexpr const char* kTcpConnectErrorTitle = "TcpConnect Error";

// Slices a frame's body is sent in: by the client, by the hosting mode.
constexpr size_t kClientSliceBytes = 32050;
constexpr size_t kHostSliceBytes = 200;
// The exchange buffer (screen::online.requestbuf): a reply body keeps at
// most kReplyBodyBytes; the rest is read and dropped.
constexpr size_t kExchangeBufferBytes = 200;
constexpr size_t kReplyBodyBytes = kExchangeBufferBytes - 5;

// The bounds of the exchange. Tests shorten them; changed only while no
// exchange runs.
struct EXCHANGELIMITS {
    int connectMs = 60000;       // the connect of a tote notice (window timer, program clock)
    int chartConnectMs = 10000;  // the connect of a chart look-up
    int failPauseMs = 5000;      // the pause after the "unable to connect" text
    int receiveMs = 30000;       // a frame not whole in this time: a broken link
    int sendMs = 30000;          // a slice the peer takes no more of in this time
    int pumpMs = 250;            // serverrequest's sleep between pumps
    int chartPumpMs = 50;        // the chart look-up's sleep between pumps
};
EXCHANGELIMITS& exchangelimits();

// Reads the user name from kUserNameFile (cut at its first byte below 33);
// empty when there is none. Start-up.
void readusername();

// The request body of `type` in the exchange state: USERLINE for the tote
// notices, the chart look-up text for type 3 (at most 199 characters).
std::string requestbody(int type);

// One exchange of `type` from the UI thread: 0 done (or skipped as a
// repeat of the last type), -1 no connection or the server not reached.
int serverrequest(int type);
// The same for the hosting mode: no connection check and a last type of
// its own. On a connection thread it waits with plain sleeps while the UI
// thread's pump does the exchange; on the UI thread (the handlers run
// there) it pumps as serverrequest does.
int serversession(int type);

// A chart look-up started by hand (the result-chart fetch): waits for any
// exchange to end, sets `request` ("PATH,RACE", cut to 99 characters) as
// the chart request, connects with the chart look-up's time-out, says
// kLocatingText on the status line and pumps until the exchange has ended.
// True when the server confirmed the chart (the request is then kept).
constexpr const char* kLocatingText = "THIS RACE CHART IS BEING LOCATED.  PLEASE WAIT";
bool chartlookup(std::string_view request);

// Starts the connect to the maker's server (`address` may carry ":port",
// else kMakerServerPort): 0 with screen::online.socket set and the window
// watching it, -1 on failure (said on the status line and standard error).
int TcpConnect(std::string_view address);

// Sends one frame on the exchange socket (nothing unless connected); a
// failed send sets the connection state to 0. Returns 0.
int sendframe(uint16_t length, uint8_t type, const uint8_t* body);
// Receives one frame on the exchange socket into `buffer` (size bytes, at
// least 5): header at 0, body from 4 (cut to size - 5, the rest read and
// dropped), a zero after it. A failure sets the connection state to 0 and
// clears the buffer (an empty reply).
int recvframe(uint8_t* buffer, size_t size);
// The pending exchange; the input pump runs it when connected.
void serverexchange();

// The frame functions on any socket (the hosting mode's too): true when
// the whole frame went or came.
bool sendframeon(int fd, int16_t length, uint8_t type, const uint8_t* body, size_t slice);
bool recvframeon(int fd, uint8_t* buffer, size_t size, bool pump);

} // namespace online
