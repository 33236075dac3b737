// The race-program loop: after start-up the user works here. Its outer level
// serves a waiting server notice, makes sure there is data, and lets the
// user choose a track (the track choice below) and a card (the card choice of
// choosers/cardchoice.h), or alternates with the live tote view. Its race
// pass imports files that arrived meanwhile, rates the current race with the
// current method, sets the window title and waits on the race screens. The
// last-pick code (screen::winshell.mousecode) steers it: 2 leaves the race
// pass for the outer level, anything else stays.
//
// Without a window a wait that finds no input left ends the program through
// the exit routine (at the track choice, the no-data notice and the race
// screens), so a headless run without a script ends by itself.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <string_view>

namespace shell {

constexpr const char* kTracksForm = "\\torvroot\\tracks.tmp";
constexpr const char* kAllTracks = "TRACKIDS";        // every track of the track table
constexpr const char* kRealTimeTracks = "RTTRACKIDS";  // the tracks with real-time data
constexpr int kTracksPerPage = 54;
// Codes of the track form's items (69 also comes from the race tabs of the
// side panel).
constexpr int kTrackPick = 1, kTrackDownload = 2, kTrackRaceTab = 69, kTrackNextPage = 98;
// Results of selecttrack.
constexpr int kNoTracks = 0, kTrackChosen = 1, kRaceTabChosen = 2, kTrackBack = 3;

constexpr const char* kNoDataMessage = "PLEASE DOWNLOAD FREE OR PAY DATA";
constexpr uint8_t kNoDataColour = 195;
constexpr const char* kMessageReceived = "Message Received";

// The loop; returns only when a restart has been requested, or once the
// exit routine has been called (which returns only in tests).
void programsession();

// Rates the current race with the current method, as the race pass does;
// false when the method run says back. A rate that failed has the set
// opened again, so a set damaged while it was open says so on the status
// line (opensetforcommand) and stays closed.
bool ratecard();

// The track choice on "tracks.tmp": `track` (4 bytes, the current track) and
// the source of the list: kAllTracks, kRealTimeTracks or a 400-byte track-list
// file. kNoTracks: the list is empty (the current track is left as it was);
// kTrackChosen: a track was picked, or the input ended while a track was
// current; kRaceTabChosen: a race tab set the track and date; kTrackBack: the
// right button or Esc, the current track left as it was (the loop goes back
// one step: to the card that was up, or to the data menu).
int selecttrack(char* track, const char* source);

// Opens a server message page (an http or https address of a ".htm" page)
// the first time it is announced: a marker file named as the page, in
// `folder`, remembers it. A page name holding a separator or ".." opens
// nothing and makes no marker.
void showmessageonce(std::string_view address, std::string_view folder);

// The window title of the race screens: the version, the track profile's
// folder (from after "\torvroot\") and file, " CSR" with the shipper-rating
// conversion and " FD" with force-dirt; the title loading a profile sets
// (tuning::setprofiletitle).
void setracetitle();

} // namespace shell
