// Build constants and the process state that every request shares.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#ifndef TAVLINOR_SITE_URL
#error "TAVLINOR_SITE_URL is set by the build"
#endif

namespace app {

inline constexpr std::string_view appId = "Zemrodalin";   // data and profile folders, page marker
inline constexpr std::string_view productName = "Tavlinor";
inline constexpr std::string_view version = "1.0.0";
inline constexpr std::uint16_t defaultPort = 47952;
inline constexpr std::chrono::seconds idleLimit{45};  // no window talking to us this long: the program ends
// When no window could be opened, how long the program waits for someone to open its address.
inline constexpr std::chrono::minutes firstWindowWait{10};
inline constexpr std::string_view backupExtension = ".morvela";
inline constexpr std::string_view productKey = "morvela";  // the site channel's addresses
inline constexpr std::string_view siteUrl = TAVLINOR_SITE_URL;

// The moment of the last request that passed the Host check.
class Activity {
public:
    void seen();
    // Since the last request, or since the start when none has come yet.
    std::chrono::steady_clock::duration sinceLast() const;
    // Whether any request has come since the start.
    bool heard() const;

private:
    mutable std::mutex lock_;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
    bool heard_ = false;
};

// Long operations (a PDF run) hold the process alive while the count is above zero.
class Busy {
public:
    void setBusy(int delta);
    bool busy() const;

private:
    mutable std::mutex lock_;
    std::int32_t count_ = 0;
};

// Raises the busy count for the life of the object, on every way out.
class BusyScope {
public:
    explicit BusyScope(Busy& b) : busy_(b) { busy_.setBusy(+1); }
    ~BusyScope() { busy_.setBusy(-1); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    Busy& busy_;
};

// Lower-case hexadecimal of bytes, high nibble first.
std::string hex(const unsigned char* bytes, std::size_t n);

// 48 hex digits from 24 random bytes: the access token of one run. Empty when the system
// gives no random bytes (the caller refuses to serve then).
std::string newToken();

// 20 hex digits from 10 random bytes: a print job's id.
std::string newID();

}  // namespace app
