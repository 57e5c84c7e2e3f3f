// Printing: /api/print opens a print window on a filed print job; /api/pdf has a headless
// browser print the same page into a PDF in the output folder.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace svc {
class Router;
struct Shared;
}  // namespace svc

namespace documents {

inline constexpr std::string_view pdfNoBrowser =
    "לשמירה כ-PDF צריך את הדפדפן Edge שמגיע עם ווינדוס. אפשר להשתמש ב\"הדפסה\" ולבחור שם \"Microsoft Print to PDF\".";
inline constexpr std::string_view pdfFailed =
    "שמירת ה-PDF לא הצליחה. אפשר להשתמש ב\"הדפסה\" ולבחור שם \"Microsoft Print to PDF\".";

// A headless run that has not written its file by then is killed.
inline constexpr std::chrono::seconds pdfLimit{120};
// A smaller file is no PDF of a printout (a browser that died while writing).
inline constexpr std::uintmax_t pdfMinBytes = 500;
// The print window's size in pixels.
inline constexpr int printWindowWidth = 1000;
inline constexpr int printWindowHeight = 800;

// Where the browser writes before the file gets its name: in the output's folder,
// ".tavlinor-" + the run's own tag + ".part.pdf".
std::filesystem::path partialPath(const std::filesystem::path& output, std::string_view tag);

// The headless browser's arguments, one each, in order: the fixed switches, the print
// profile, the partial file, whatever this system needs (browserExtraArgs), then the page.
std::vector<std::string> pdfArgs(const std::filesystem::path& profile, const std::filesystem::path& partial,
                                 const std::string& url);

// Prints the page at url into a PDF at output with the given browser, waiting at most limit.
// Runs wait for each other (they share the print profile). Only the file decides: at least
// pdfMinBytes, then renamed to output. Leaves no partial file behind on a failed run.
std::expected<void, std::string> printPDFWith(const std::filesystem::path& browser, std::chrono::milliseconds limit,
                                              const std::string& url, const std::filesystem::path& output);

// The same with the app window's browser (browserPath) and pdfLimit.
std::expected<void, std::string> printPDF(const std::string& url, const std::filesystem::path& output);

// Registers /api/print and /api/pdf.
void addPrintRoutes(svc::Router& router, svc::Shared& shared);

}  // namespace documents
