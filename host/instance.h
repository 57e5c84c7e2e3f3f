// The single-instance protocol between copies of the program, of any two versions: the root
// page tells identity, version and token; /api/quit with that token ends the holder.
#pragma once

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

}  // namespace host
