// Where the program's files live, the one safe way to replace a file that is read back later,
// and the file-name steps every export shares (clean name, free name in the output folder).
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace svc {

// The message for a file that cannot be written.
inline constexpr std::string_view saveFailed = "השמירה לא הצליחה";

// Each folder is computed afresh from the environment on every call.
// The data folder: the per-user configuration folder (AppData; XDG config folder on Linux),
// then the application identifier; the temporary folder instead when that is unknown.
std::filesystem::path configDir();
// The data folder's "backups".
std::filesystem::path backupDir();
// "data.json" in the data folder.
std::filesystem::path dataPath();
// The user's Documents folder; never fails (the home folder's "Documents" at worst).
std::filesystem::path documentsDir();
// Documents, then the product name; made (0755) on every call, any error of that ignored.
std::filesystem::path outputDir();

// What reading the camp says when its file is a link to a file that is not there.
inline constexpr std::string_view danglingLink =
    "הקובץ data.json הוא קישור לקובץ שלא נמצא (אולי התיקייה שהוא מפנה אליה לא מחוברת כרגע). שום דבר לא "
    "נמחק. חברו את התיקייה או הסירו את הקישור, ונסו שוב.";

// Replaces the file at path with bytes: the folder is made, the bytes go to a temporary file
// of this write's own beside it (temporaryFor) and reach the disk, then the temporary file is
// renamed over path and the folder entry is flushed. A reader finds the whole old or the whole
// new content, even after a power cut. Writes to one file wait for each other. A symbolic link
// at path is written through to its target (writeTarget); one whose target's folder is
// missing fails. A write that fails removes its temporary file.
// The error is the file system's own words (operation, path, reason).
std::expected<void, std::string> writeFileSafe(const std::filesystem::path& path, std::string_view bytes);

// The file a write to path replaces: path, or the final target of the links at path.
std::expected<std::filesystem::path, std::string> writeTarget(const std::filesystem::path& path);

// A temporary name for a write to target, unique to that write: target + "." + 16 random hex
// digits + ".tmp".
std::filesystem::path temporaryFor(const std::filesystem::path& target);

// True for a name temporaryFor gives for a file named target (and the older fixed form,
// target + ".tmp", of earlier copies).
bool isTemporaryOf(std::string_view name, std::string_view target);

// The whole content of a file, or nothing when it cannot be read.
std::optional<std::string> readFile(const std::filesystem::path& path);

// What the file system says of a name: nothing there, something there, or no answer.
enum class Presence { absent, present, unknown };
Presence presence(const std::filesystem::path& path);

// A file-name stem (no extension) made from a title: characters that no file system takes
// become spaces, white space is folded, trailing dots and spaces go, at most 60 characters;
// fallback when nothing is left. A Windows device name (CON, NUL, COM1...) gets a "_" after
// it, so that the name is a file on every system.
std::string safeName(std::string_view title, std::string_view fallback);

// Candidates freePath looks at before giving up.
inline constexpr int freePathLimit = 10000;

// The full path of a file that does not exist yet: folder/stem + extension, else
// "stem (2)" + extension, "stem (3)"... The search ends with saveFailed when a candidate's
// existence cannot be determined or freePathLimit candidates are all taken.
std::expected<std::filesystem::path, std::string> freePath(const std::filesystem::path& folder,
                                                            std::string_view stem,
                                                            std::string_view extension);

// Writes an exported file under a free name in folder (created new, bits 0644, never
// replacing a file, not even one another export made a moment before). Gives the path, or
// saveFailed.
std::expected<std::filesystem::path, std::string> writeExport(const std::filesystem::path& folder,
                                                               std::string_view stem,
                                                               std::string_view extension,
                                                               std::string_view bytes);

}  // namespace svc
