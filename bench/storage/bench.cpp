// Host-side cost of saving and loading a large camp: /api/data and /api/state run in-process
// on a generated document (3,000 kids, 100 groups, 20,000 payments, 60 days of attendance),
// beside the bare steps of the same bytes (write, flush, rename; read) that no save can beat.
#include "platform/platform.h"
#include "service/files.h"
#include "service/json.h"
#include "storage/storage.h"

#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace json = boost::json;
using Clock = std::chrono::steady_clock;

namespace {

// Spreads the ids so that they don't rise with n, yet keeps them distinct: multiplying by an odd
// number modulo 2^32 maps no two values to the same one. key(0) is "k00000000" and key(1) is
// "k9e3779b1". Kids, attendance and payments refer to the same child through the same n.
std::string key(int n) {
    char t[16];
    std::snprintf(t, sizeof t, "k%08x", static_cast<unsigned>(n * 2654435761u));
    return t;
}

std::string dayOf(int i) {  // 60 weekdays from 2026-06-21
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 5;
    // Every five days skip two more: i = 4 gives June 25 and i = 5 gives June 28. The day may run
    // far past the month's end, as i = 59 gives June 102.
    t.tm_mday = 21 + i + (i / 5) * 2;
    // Noon leaves room for a daylight saving shift of an hour without changing the date.
    t.tm_hour = 12;
    // Brings the day and month into range, turning June 102 into September 10, before dayKey reads
    // them.
    std::mktime(&t);
    return storage::dayKey(t);
}

// A camp as the page sends it: compact JSON, Hebrew texts, amounts with two decimals.
std::string camp() {
    std::mt19937 rnd(7);
    const char* first[] = {"נועה", "איתי", "מאיה", "יונתן", "תמר", "אורי", "שירה", "דניאל", "הדר", "עומר"};
    const char* last[] = {"כהן", "לוי", "מזרחי", "פרץ", "ביטון", "אברהם", "פרידמן", "שפירא", "דהן", "אזולאי"};
    json::object d;
    json::array groups, kids, pays;
    for (int g = 0; g < 100; ++g) {
        json::object o;
        o["id"] = "g" + std::to_string(1000 + g);
        o["name"] = "קבוצה " + std::to_string(g + 1);
        o["lead"] = std::string("מדריך ") + first[g % 10];
        o["phone"] = "050-" + std::to_string(1000000 + g * 37);
        o["color"] = "#3a7bd5";
        o["place"] = "כיתה " + std::to_string(g % 20 + 1);
        groups.push_back(std::move(o));
    }
    for (int k = 0; k < 3000; ++k) {
        json::object o;
        o["id"] = key(k);
        o["name"] = std::string(first[rnd() % 10]) + " " + last[rnd() % 10];
        o["cls"] = "ג'";
        o["group"] = "g" + std::to_string(1000 + k % 100);
        o["parent"] = std::string(first[rnd() % 10]) + " " + last[k % 10];
        o["phone1"] = "052-" + std::to_string(2000000 + k);
        o["phone2"] = k % 3 ? "" : "054-" + std::to_string(3000000 + k);
        o["notes"] = k % 5 ? "" : "אלרגיה לבוטנים, לאסוף עד 16:00";
        if (k % 4) o["price"] = nullptr;
        else o["price"] = json::value_from(650.5);
        o["disc"] = k % 7 ? 0 : 50;
        o["active"] = true;
        kids.push_back(std::move(o));
    }
    json::object att;
    for (int i = 0; i < 60; ++i) {
        json::object day;
        // Makes 180,000 marks in all, about one in ten of them "a".
        for (int k = 0; k < 3000; ++k) day[key(k)] = rnd() % 10 ? "p" : "a";
        att[dayOf(i)] = std::move(day);
    }
    for (int p = 0; p < 20000; ++p) {
        json::object o;
        o["id"] = "p" + std::to_string(100000 + p);
        // Payments go round the kids, so the first 2,000 get seven and the others six. As 60
        // divides 3,000, all payments of one kid fall on the same day.
        o["kid"] = key(p % 3000);
        o["date"] = dayOf(p % 60);
        o["amount"] = json::value_from(p % 3 ? 299.7 : 150.0);
        o["method"] = p % 4 ? "cash" : "bit";
        o["note"] = p % 6 ? "" : "תשלום שני";
        pays.push_back(std::move(o));
    }
    d["kids"] = std::move(kids);
    d["groups"] = std::move(groups);
    d["att"] = std::move(att);
    d["pays"] = std::move(pays);
    json::object s;
    s["name"] = "קייטנת הים";
    s["from"] = dayOf(0);
    s["to"] = dayOf(59);
    s["days"] = json::array{true, true, true, true, true, false, false};
    s["price"] = 600;
    s["sib"] = 10;
    s["hours"] = "8:00-16:00";
    d["settings"] = std::move(s);
    // Amounts as the page writes them, e.g. 299.70, which the host must keep as they are.
    std::string text = json::serialize(d);
    for (std::size_t at = 0; (at = text.find("299.7", at)) != std::string::npos; at += 6) text.insert(at + 5, "0");
    return text;
}

// Milliseconds, all three taken from one series of runs.
struct Figure {
    double median, mean, min;
};

// Calls step once more than runs, as the first call is not timed. Whatever step does to set up its
// case is part of the time. runs must be at least 1, since the result reads elements of ms.
Figure measure(int runs, const std::function<void()>& step) {
    std::vector<double> ms;
    step();  // warm the cache and the folders
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        step();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms) sum += v;
    // With an even count this is the upper of the two middle values, not their average: for 30
    // runs, the 16th smallest.
    return {ms[ms.size() / 2], sum / ms.size(), ms.front()};
}

// The ratio compares medians, so 6 ms over a floor of 4 ms prints 1.50x. A floor of 0 leaves it
// out.
void report(const char* what, const Figure& f, double floor) {
    std::printf("%-46s median %8.2f ms  mean %8.2f ms  min %8.2f ms", what, f.median, f.mean, f.min);
    if (floor > 0) std::printf("  %.2fx floor", f.median / floor);
    std::printf("\n");
}

// Ends the process at once, so after a failure the files under root stay on disk.
void must(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "failed: %s\n", what);
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path root = argc > 1 ? fs::path(argv[1]) : fs::path("/var/tmp/tavlinor-storage-bench");
    const int runs = argc > 2 ? std::atoi(argv[2]) : 30;
    // Deletes the folder with all it holds, here and again at the end, so the first argument must
    // name a folder that can be lost.
    fs::remove_all(root);
    // HOME and the two XDG folders are pointed into root before the first service or storage call
    // of main, so that paths looked up through them stay inside it.
    fs::create_directories(root / "home");
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);

    const std::string doc = camp();
    std::printf("document: %zu bytes (3000 kids, 100 groups, 20000 payments, 60 days); %d runs, %s\n",
                doc.size(), runs, root.c_str());

    const fs::path floorPath = root / "floor" / "data.json";
    fs::create_directories(floorPath.parent_path());
    fs::path floorTmp = floorPath;
    // += adds to the file name without a separator, giving data.json.tmp in the same folder; a
    // rename replaces the target in one step only within one file system.
    floorTmp += ".tmp";
    auto bare = [&](bool durable) {
        must(bool(platform::writeFile(floorTmp, doc, durable, false)), "bare write");
        must(bool(platform::replaceFile(floorTmp, floorPath, durable)), "bare rename");
    };
    svc::Request request;
    // Each call hands out a view of doc and copies nothing, so doc must outlive every use of
    // request.
    request.readBody = [&]() -> std::expected<std::string_view, std::string> { return std::string_view(doc); };
    auto save = [&] { must(bool(storage::saveData(request)), "/api/data"); };
    // The name has to match the backup that saveData writes. fs::remove accepts a missing file, so
    // with another name the first-save series would time later saves without any error.
    const fs::path backup =
        svc::backupDir() / ("data-" + storage::dayKey(platform::localTime(std::time(nullptr))) + ".json");

    const Figure floorFlush = measure(runs, [&] { bare(true); });
    const Figure floorNoFlush = measure(runs, [&] { bare(false); });
    const Figure parse = measure(runs, [&] { must(bool(svc::firstValue(doc)), "parse"); });
    // Leaves data.json in place, so the saves measured next replace an existing file.
    const Figure safe = measure(runs, [&] { must(bool(svc::writeFileSafe(svc::dataPath(), doc)), "safe write"); });
    // The untimed first call can take the day's first backup, which leaves the timed ones as later
    // saves.
    const Figure data = measure(runs, save);
    // The backup is removed before every save, as each save puts it back; the removal is timed
    // too.
    const Figure firstOfDay = measure(runs, [&] {
        fs::remove(backup);
        save();
    });
    // The first save of a new day: data.json was last saved yesterday, so the save first copies
    // it over yesterday's backup, then writes data.json and today's backup.
    const auto yesterday = std::chrono::file_clock::now() - std::chrono::hours(24);
    const Figure newDay = measure(runs, [&] {
        fs::remove(backup);
        // Each save gives data.json a fresh time, so it has to be set back before every run.
        fs::last_write_time(svc::dataPath(), yesterday);
        save();
    });
    // Compares byte for byte after the save series, so a save that wrote the JSON anew in another
    // form would stop the bench here.
    must(svc::readFile(svc::dataPath()) == doc, "data.json holds the posted bytes");
    const Figure read = measure(runs, [&] { must(svc::readFile(svc::dataPath()).has_value(), "read"); });
    std::size_t answer = 0;
    const Figure state = measure(runs, [&] {
        auto r = storage::state(request);
        // r must hold a result and that result must not be null before text() is called through
        // it.
        must(r && *r, "/api/state");
        answer = (*r)->text().size();
    });

    report("floor: write + flush + rename (+ folder flush)", floorFlush, 0);
    report("floor without the flush: write + rename", floorNoFlush, 0);
    report("  of which: reading the body as JSON", parse, 0);
    // Saves are set against the flushed floor, while /api/state is set against the bare read of
    // the same file.
    report("  of which: writeFileSafe", safe, floorFlush.median);
    report("/api/data, later save of the day", data, floorFlush.median);
    report("/api/data, first save of the day (+ backup)", firstOfDay, floorFlush.median);
    report("/api/data, first save of a new day (+ last day's copy + backup)", newDay, floorFlush.median);
    report("bare read of data.json", read, 0);
    report("/api/state", state, read.median);
    // The flush cost is the difference of two medians, not a time measured by itself.
    std::printf("flush cost per save: %.2f ms; /api/state answer %zu bytes\n",
                floorFlush.median - floorNoFlush.median, answer);
    fs::remove_all(root);
}
