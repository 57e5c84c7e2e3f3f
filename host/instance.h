// The single-instance protocol between copies of the program, of any two versions: the root
// page tells identity, version and token; /api/quit with that token ends the holder.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace host {

struct Holder {
    bool ours = false;     // a copy of this program answers
    std::string version;   // what it reports (may be empty)
    std::string token;     // its access token (may be empty)
};

// Reads the three markers from a root page's text.
Holder readHolder(std::string_view page);

// Asks whoever holds address for its root page (3 seconds, at most 8 MiB read).
Holder running(const std::string& address);

// Sends the holder its quit request; errors are ignored.
void askToQuit(const std::string& address, const std::string& token);

// One copy per user, whatever holds the default port: the copy that serves holds the system's
// lock on "instance.lock" in the data folder, which names its port. True when this copy now
// holds it (or no lock can be had at all: it serves as before). False when another copy holds
// it: the user has been handed over to that copy (a window opened on its address), or told it
// does not answer, and this copy ends.
bool claimInstance(unsigned short port);

// For the installer and the uninstaller (tavlinor.exe --quit): asks the copy that serves this
// user (the one whose lock names its port, and any copy of this program on the default port)
// to quit, and waits until it has ended, as its lock tells (the system drops it only when the
// process is gone, and with it the hold on the program file). True when no copy is left
// within limit.
bool quitRunning(std::chrono::milliseconds limit);

// Where the lock names a port: the port, or 0 for a text that names none.
unsigned short lockedPort(std::string_view text);

}  // namespace host
