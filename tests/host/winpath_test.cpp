// The long form of Windows paths: no path the program builds may pass the system's short limit
// unnoticed, and the long form must name the same file (the system takes it literally).
#include "platform/winpath.h"

#include <gtest/gtest.h>

namespace {

// A path of exactly n characters: the drive, then a folder name of the rest.
std::wstring pathOf(std::size_t n) { return L"C:\\" + std::wstring(n - 3, L'x'); }

TEST(WinPath, PastTheShortLimitAPathTakesItsLongForm) {
    // A Documents folder redirected deep into a synced folder, a 60-character export name and
    // the " (2)" and ".tmp" suffixes: well past 260 characters.
    const std::wstring deep = L"C:\\Users\\דנה כהן\\OneDrive - קייטנת הקיץ של השכונה\\" + std::wstring(120, L'ת') +
                              L"\\Documents\\Tavlinor\\" + std::wstring(60, L'ש') + L" (2).docx.tmp";
    const std::wstring share = L"\\\\server\\share\\" + std::wstring(250, L'a') + L"\\b.json";
    struct Case {
        std::wstring in, out;
    } const cases[] = {
        {pathOf(platform::shortPathLimit), pathOf(platform::shortPathLimit)},  // at the limit: as it is
        {pathOf(platform::shortPathLimit + 1), L"\\\\?\\" + pathOf(platform::shortPathLimit + 1)},
        {deep, L"\\\\?\\" + deep},
        {share, L"\\\\?\\UNC\\server\\share\\" + std::wstring(250, L'a') + L"\\b.json"},
        // The system does not tidy a long-form path: it is tidied here first.
        {L"C:/Users/" + std::wstring(250, L'u') + L"/./AppData//Roaming/x/../data.json",
         L"\\\\?\\C:\\Users\\" + std::wstring(250, L'u') + L"\\AppData\\Roaming\\data.json"},
        // Already long, a device, or relative: left alone.
        {L"\\\\?\\C:\\" + std::wstring(300, L'y'), L"\\\\?\\C:\\" + std::wstring(300, L'y')},
        {L"\\\\.\\" + std::wstring(300, L'd'), L"\\\\.\\" + std::wstring(300, L'd')},
        {std::wstring(300, L'r') + L"\\data.json", std::wstring(300, L'r') + L"\\data.json"},
        {L"C:\\data.json", L"C:\\data.json"},
    };
    for (const auto& c : cases) {
        const std::wstring got = platform::extendedPath(c.in);
        EXPECT_EQ(got, c.out) << "a path of " << c.in.size() << " characters";
        // Nothing the program builds stays longer than the limit in the short form.
        if (c.in.size() > platform::shortPathLimit && (c.in[1] == L':' || c.in.starts_with(L"\\\\"))) {
            EXPECT_TRUE(got.starts_with(L"\\\\?\\") || got.starts_with(L"\\\\.\\")) << got.size();
        }
    }
}

}  // namespace
