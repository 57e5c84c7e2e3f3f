// Process state shared by requests, and the random identifiers of a run.
#include "service/app.h"

#include "platform/platform.h"

#include <array>

namespace app {

void Activity::seen() {
    std::lock_guard g(lock_);
    last_ = std::chrono::steady_clock::now();
    heard_ = true;
}

bool Activity::heard() const {
    std::lock_guard g(lock_);
    return heard_;
}

std::chrono::steady_clock::duration Activity::sinceLast() const {
    std::lock_guard g(lock_);
    // The clock is read while the lock is held, so last_ cannot be later than it and the result is
    // never negative.
    return std::chrono::steady_clock::now() - last_;
}

void Busy::setBusy(int delta) {
    std::lock_guard g(lock_);
    // Overlapping BusyScope objects add up: with two alive the count is 2, and busy() stays true
    // until both are gone.
    count_ += delta;
}

bool Busy::busy() const {
    std::lock_guard g(lock_);
    return count_ > 0;
}

std::string hex(const unsigned char* bytes, std::size_t n) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        // Unsigned bytes keep both indexes within 0 to 15: 0xAF gives "a", then "f".
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0f];
    }
    return out;
}

namespace {
template <std::size_t N>
std::string randomHex() {
    std::array<unsigned char, N> b{};
    if (!platform::randomBytes(b)) return {};
    return hex(b.data(), b.size());
}
}  // namespace

std::string newToken() { return randomHex<24>(); }
// temporaryFor() cuts its tag from the first 16 digits and isTemporaryOf() accepts exactly 16, so
// fewer than 8 bytes here would break that match.
std::string newID() { return randomHex<10>(); }

}  // namespace app
