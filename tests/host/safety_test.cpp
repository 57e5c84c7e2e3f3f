// Keeping the camp safe from the director's own mistakes and from other programs: daily backups
// that hold each day's last state, a damaged data file kept aside, a data file that cannot be
// read reported as a failure, backups listed with their time, and one copy per user.
#include "host/instance.h"
#include "platform/platform.h"
#include "program.h"
#include "service/files.h"
#include "storage/storage.h"
#include "support.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include <unistd.h>

namespace {
namespace fs = std::filesystem;
using test::slurp;

void put(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// 10:00 local time on the day given as a date key, plus minutes.
std::time_t at(const std::string& day, int minutes = 0) {
    std::tm t{};
    t.tm_year = std::stoi(day.substr(0, 4)) - 1900;
    t.tm_mon = std::stoi(day.substr(5, 2)) - 1;
    t.tm_mday = std::stoi(day.substr(8, 2));
    t.tm_hour = 10;
    t.tm_min = minutes;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

void stamp(const fs::path& p, std::time_t when) {
    const auto sys = std::chrono::system_clock::from_time_t(when);
    fs::last_write_time(p, std::chrono::file_clock::from_sys(sys));
}

// A test's own user, with saves at moments the test sets and its daily backups.
class Safety : public test::UserFolders {
protected:
    fs::path backups() const { return dataDir() / "backups"; }

    // A save at a moment the test sets; the file system would have stamped data.json then.
    void saveAt(const std::string& text, std::time_t when) {
        ASSERT_TRUE(storage::storeDocument(text, when)) << text;
        stamp(dataDir() / "data.json", when);
    }
    // Every daily backup: day to content.
    std::map<std::string, std::string> daily() const {
        std::map<std::string, std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(backups(), ec)) {
            const std::string n = e.path().filename().string();
            out[n.substr(5, n.size() - 10)] = slurp(e.path());
        }
        return out;
    }
    static test::Program& program() {
        static test::Program p;
        return p;
    }
};

// ---- daily backups hold each day's last state

struct Save {
    std::string day;
    int minute;
    std::string text;
};
struct DayCase {
    const char* what;
    std::vector<Save> saves;
    std::map<std::string, std::string> want;  // the backups after the last save
};

TEST_F(Safety, EveryPastDaysBackupHoldsThatDaysLastSave) {
    const std::vector<DayCase> cases = {
        {"several saves a day, then the next day",
         {{"2026-07-01", 0, "{\"k\":1}"}, {"2026-07-01", 30, "{\"k\":2}"}, {"2026-07-01", 600, "{\"k\":3}"},
          {"2026-07-02", 0, "{\"k\":4}"}, {"2026-07-02", 5, "{\"k\":5}"}},
         {{"2026-07-01", "{\"k\":3}"}, {"2026-07-02", "{\"k\":4}"}}},
        {"days without a save in between have no backup",
         {{"2026-07-01", 0, "{\"a\":1}"}, {"2026-07-01", 9, "{\"a\":2}"}, {"2026-07-05", 0, "{\"a\":3}"}},
         {{"2026-07-01", "{\"a\":2}"}, {"2026-07-05", "{\"a\":3}"}}},
        {"a destructive first save of the day leaves yesterday's work in yesterday's backup",
         {{"2026-07-01", 0, "{\"kids\":[]}"}, {"2026-07-01", 60, "{\"kids\":[1,2,3],\"pays\":[1,2]}"},
          {"2026-07-02", 0, "{}"}},
         {{"2026-07-01", "{\"kids\":[1,2,3],\"pays\":[1,2]}"}, {"2026-07-02", "{}"}}},
        {"only one save: the day's backup is that save",
         {{"2026-07-01", 0, "[1]"}},
         {{"2026-07-01", "[1]"}}},
        {"a clock set back makes no backup of a day to come",
         {{"2026-07-09", 0, "{\"late\":1}"}, {"2026-07-03", 0, "{\"early\":1}"}},
         {{"2026-07-09", "{\"late\":1}"}, {"2026-07-03", "{\"early\":1}"}}},
    };
    for (const auto& c : cases) {
        fs::remove_all(dataDir());
        for (const auto& s : c.saves) saveAt(s.text, at(s.day, s.minute));
        EXPECT_EQ(daily(), c.want) << c.what;
        EXPECT_EQ(slurp(dataDir() / "data.json"), c.saves.back().text) << c.what;
    }
}

TEST_F(Safety, ThePastDaysBackupKeepsTheTimeOfThatDaysLastSave) {
    saveAt("{\"k\":1}", at("2026-07-01"));
    saveAt("{\"k\":2}", at("2026-07-01", 500));
    saveAt("{\"k\":3}", at("2026-07-02"));
    const auto when = platform::modifiedTime(backups() / "data-2026-07-01.json");
    ASSERT_TRUE(when);
    EXPECT_EQ(*when, at("2026-07-01", 500)) << "the copy would show the next morning instead";
}

TEST_F(Safety, ADamagedDataFileNeverReplacesASoundBackup) {
    saveAt("{\"k\":1}", at("2026-07-01"));
    put(dataDir() / "data.json", "{\"k\":");  // damaged by someone else
    stamp(dataDir() / "data.json", at("2026-07-01", 90));
    saveAt("{\"k\":2}", at("2026-07-02"));
    EXPECT_EQ(daily(), (std::map<std::string, std::string>{{"2026-07-01", "{\"k\":1}"}, {"2026-07-02", "{\"k\":2}"}}));
}

TEST_F(Safety, TrimmingStillKeepsFortyDaysWithTheLastDaysCopy) {
    for (int i = 0; i < 40; ++i) {  // April 11 to 30 and May 1 to 20
        char name[40];
        std::snprintf(name, sizeof name, "data-2026-%02d-%02d.json", i < 20 ? 4 : 5, i < 20 ? 11 + i : i - 19);
        put(backups() / name, "{}");
    }
    ASSERT_EQ(daily().size(), 40u);
    saveAt("{\"june\":1}", at("2026-06-01"));  // trims to 40: the new one and 39 of the old
    saveAt("{\"june\":2}", at("2026-06-01", 20));
    saveAt("{\"june\":3}", at("2026-06-02"));  // June 1 rewritten with its last state, then June 2
    const auto d = daily();
    EXPECT_EQ(d.size(), 40u);
    EXPECT_EQ(d.at("2026-06-01"), "{\"june\":2}");
    EXPECT_EQ(d.at("2026-06-02"), "{\"june\":3}");
    EXPECT_FALSE(d.count("2026-04-11")) << "the oldest go first";
    EXPECT_FALSE(d.count("2026-04-12"));
}

// ---- the data file as a window's start finds it

TEST_F(Safety, ADamagedDataFileIsMovedAsideUnderANameThatKeepsIt) {
    const std::time_t now = at("2026-07-01", 5);
    std::set<std::string> kept;
    const std::vector<std::string> bad = {"{\"kids\":[1,2", "", "{} {}", "nul", "\xEF\xBB\xBF{}"};
    for (const auto& text : bad) {
        put(dataDir() / "data.json", text);
        const auto got = storage::loadData(now);
        ASSERT_TRUE(got) << text;
        EXPECT_FALSE(got->text) << text;
        ASSERT_FALSE(got->moved.empty()) << text;
        EXPECT_TRUE(got->moved.starts_with("data.damaged-2026-07-01-100500")) << got->moved;
        EXPECT_TRUE(kept.insert(got->moved).second) << "an earlier damaged file was replaced: " << got->moved;
        EXPECT_FALSE(fs::exists(dataDir() / "data.json"));
    }
    // Every one of them is still there, byte for byte, and a save and its trimming leave them.
    std::set<std::string> texts;
    for (const auto& name : kept) texts.insert(slurp(dataDir() / name));
    EXPECT_EQ(texts, std::set<std::string>(bad.begin(), bad.end()));
    saveAt("{}", now);
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(dataDir() / name)) << name;

    // A sound file, and no file, are what they were.
    const auto sound = storage::loadData(now);
    ASSERT_TRUE(sound && sound->text);
    EXPECT_EQ(*sound->text, "{}");
    EXPECT_TRUE(sound->moved.empty());
    fs::remove(dataDir() / "data.json");
    const auto none = storage::loadData(now);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->text);
    EXPECT_TRUE(none->moved.empty());
}

TEST_F(Safety, StateTellsOfTheMovedFileAndAnUnreadableOneIsAFailure) {
    put(dataDir() / "data.json", "{\"kids\":[");
    auto a = test::request(program().port, "GET", "/api/state", program().shared.token);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 200u);
    const auto v = boost::json::parse(a->body);
    EXPECT_TRUE(v.at("data").is_null());
    const std::string moved(v.at("damaged").as_string());
    EXPECT_EQ(slurp(dataDir() / moved), "{\"kids\":[");
    // The next start finds no file and says nothing more of it.
    a = test::request(program().port, "GET", "/api/state", program().shared.token);
    EXPECT_FALSE(boost::json::parse(a->body).as_object().contains("damaged"));

    // Something there that cannot be read (here a folder in its place) is never "no camp".
    fs::create_directories(dataDir() / "data.json");
    a = test::request(program().port, "GET", "/api/state", program().shared.token);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 400u);
    EXPECT_NE(a->body.find("לא הצלחנו לקרוא את נתוני הקייטנה"), std::string::npos) << a->body;
    EXPECT_TRUE(fs::is_directory(dataDir() / "data.json")) << "nothing is moved or removed";
}

// ---- the backup list tells when each backup was last written

TEST_F(Safety, BackupsAreListedWithTheirLastChange) {
    put(backups() / "data-2026-07-01.json", "{}");
    put(backups() / "data-2026-07-02.json", "[1]");
    stamp(backups() / "data-2026-07-01.json", at("2026-07-01", 615));
    stamp(backups() / "data-2026-07-02.json", at("2026-07-02", 3));
    const auto a = test::request(program().port, "GET", "/api/backups", program().shared.token);
    ASSERT_TRUE(a);
    const auto list = boost::json::parse(a->body).as_array();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].at("day").as_string(), "2026-07-02");
    EXPECT_EQ(list[0].at("changed").as_int64(), static_cast<std::int64_t>(at("2026-07-02", 3)) * 1000);
    EXPECT_EQ(list[1].at("changed").as_int64(), static_cast<std::int64_t>(at("2026-07-01", 615)) * 1000);
    EXPECT_EQ(list[1].at("size").to_number<std::uint64_t>(), 2u);
}

// ---- one copy per user

TEST_F(Safety, TheInstanceLockIsHeldByOneOpenerAndNamesItsPort) {
    const fs::path lock = root / "instance.lock";
    EXPECT_EQ(platform::lockFile(lock, "51234"), platform::LockState::taken);
    EXPECT_EQ(slurp(lock), "51234");
    // A second opener (here the same process, as another copy would) finds it held and
    // changes nothing in it.
    EXPECT_EQ(platform::lockFile(lock, "40000"), platform::LockState::held);
    EXPECT_EQ(slurp(lock), "51234");
    EXPECT_EQ(platform::lockFile(root / "no-such-folder" / "instance.lock", "1"), platform::LockState::failed);
}

TEST(LockedPort, ReadsOnlyAPort) {
    const std::pair<const char*, unsigned short> cases[] = {
        {"47952", 47952}, {"1", 1}, {"65535", 65535}, {"65536", 0}, {"0", 0},
        {"", 0},          {"4795x", 0}, {" 47952", 0}, {"47952\n", 0}, {"-1", 0},
    };
    for (const auto& [text, port] : cases) EXPECT_EQ(host::lockedPort(text), port) << text;
}

}  // namespace
