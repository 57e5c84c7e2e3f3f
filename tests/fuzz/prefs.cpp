// The preferences reader, fed any "prefs.json" in a data folder of its own.
// Checks: nothing throws or crashes; announcement ids are valid UTF-8; the stored form is
// strict JSON that says what the record says; what is saved reads back as the same record.
#include "check.h"
#include "service/json.h"
#include "service/prefs.h"

#include <boost/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::filesystem::path prefsFile;

void writeRaw(std::string_view bytes) {
    std::ofstream out(prefsFile, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A data folder of this run's own: the reader finds the file where the program keeps it.
    std::string base = (std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path().string());
    base += "/tavlinor-fuzz-prefs-XXXXXX";
    if (!mkdtemp(base.data())) std::abort();
    setenv("XDG_CONFIG_HOME", base.c_str(), 1);
    const std::filesystem::path dir = std::filesystem::path(base) / "Zemrodalin";
    std::filesystem::create_directories(dir);
    prefsFile = dir / "prefs.json";
    // The folder goes when the run ends, however it ends (libFuzzer calls exit).
    static const std::string keep = base;
    std::atexit([] { std::error_code ec; std::filesystem::remove_all(keep, ec); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    writeRaw(asText(data, size));
    const svc::Prefs read = svc::loadPrefs();
    for (const auto& [id, seen] : read.seen) FUZZ_CHECK(svc::validUtf8(id) == id, "an id is not UTF-8");

    // The stored form is strict JSON (no invalid UTF-8 taken) equal to the record's object.
    const std::string text = svc::prefsText(read);
    boost::system::error_code ec;
    const boost::json::value stored = boost::json::parse(text, ec);
    FUZZ_CHECK(!ec, "the stored form is not strict JSON");
    FUZZ_CHECK(stored == boost::json::value(svc::prefsJson(read)), "the stored form and the record differ");

    // What is saved reads back as the same record.
    FUZZ_CHECK(svc::savePrefs(read.accepted, read.seen).has_value(), "saving the preferences failed");
    const svc::Prefs again = svc::loadPrefs();
    FUZZ_CHECK(again.accepted == read.accepted && again.seen == read.seen, "saved preferences read back otherwise");
    return 0;
}
