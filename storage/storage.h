// Storage: the start-up state, the terms' acceptance, saves with daily backups, the draft,
// daily backups read back, the backup and CSV exports.
#pragma once

#include "service/http.h"
#include "service/shared.h"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace storage {

// Registers /api/state, /api/accept, /api/data, /api/draft, /api/backups, /api/backupread,
// /api/backupfile and /api/csv.
void addRoutes(svc::Router& router, svc::Shared& shared);

// The route operations, plain functions of the request.
svc::OpResult state(svc::Request& r);
svc::OpResult accept(svc::Request& r);
svc::OpResult saveData(svc::Request& r);
svc::OpResult saveDraft(svc::Request& r);
svc::OpResult listBackups(svc::Request& r);
svc::OpResult readBackup(svc::Request& r);
svc::OpResult exportBackup(svc::Request& r);
svc::OpResult exportCsv(svc::Request& r);

// A date key: four-digit year, two-digit month, two-digit day, joined by hyphens.
std::string dayKey(const std::tm& local);

// True for exactly a date key's form: four ASCII digits, a hyphen, two, a hyphen, two.
bool isDayForm(std::string_view day);

// The day of a daily backup's file name: "data-" + a date key in isDayForm's form + ".json",
// nothing else (never a temporary file, never another name in the folder).
std::optional<std::string_view> backupDay(std::string_view name);

// Keeps the 40 greatest daily backups (names backupDay takes) in the backups folder, and
// removes the temporary files of backup writes that never ended (the backup's name with a
// safe write's temporary ending, svc::isTemporaryOf; regular files) whose day and last write are both before today, a date key; no other name is
// counted or removed. Deletion errors are ignored. Runs under the data lock, after a new daily
// backup.
void trimBackups(std::string_view today);

// Stores one JSON value's text as "data.json" at the time now, under the data lock, with the
// daily backups: before the first save of a day, the stored camp becomes the backup of the day
// it was last saved, so every past day's backup holds that day's last state; the day's own
// backup is written after its first save. saveData calls it with the clock's time.
std::expected<void, std::string> storeDocument(std::string_view text, std::time_t now);

// What the start of a window finds of "data.json": the camp's text, no file, or a failure
// text for the page (a link to a missing file has its own, svc::danglingLink; a folder or a
// pipe in its place is the read failure at once). A file that is there but holds no JSON
// value, or is larger than campFileLimit, is moved aside under a name
// that keeps it ("data.damaged-" + day and time + ".json" in the data folder, never trimmed,
// never replaced), and its new name is given in moved.
struct StoredData {
    std::optional<std::string> text;
    std::string moved;
};
std::expected<StoredData, std::string> loadData(std::time_t now);

// A camp file larger than this is damaged, kept aside unread: about six times the camp of
// 3,000 kids (20 MB), and more than any save can post (svc::maxBody).
inline constexpr std::uintmax_t campFileLimit = 128u << 20;

// The number of daily backups trimming keeps.
inline constexpr std::size_t keptBackups = 40;

}  // namespace storage
