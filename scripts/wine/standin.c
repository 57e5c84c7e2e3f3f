// A stand-in for a program the host starts under wine (msedge.exe, rundll32.exe, explorer.exe,
// and opener.exe, which the prefix names as the handler of the program's own file types):
// writes down how it was started, in the UTF-16 it received, instead of showing anything.
// As rundll32 it also writes down what an ANSI entry point gets ("ansi"): url.dll's handler
// has no other, and rundll32 hands it its arguments in the system's ANSI code page. A headless browser run (PDF
// printing) goes on to the real Chromium of the Linux side, so printing still makes a file.
//   TAVLINOR_LAUNCH_LOG     the file to append to (a Linux path or a Windows one)
//   TAVLINOR_LAUNCH_FORMAT  "lines": name, one argument a line, then "--"; else one JSON object a line
//   TAVLINOR_CHROMIUM       the Linux browser for headless runs (default /usr/bin/chromium)
//   TAVLINOR_CHROMIUM_ROOT  "1" when that browser needs --no-sandbox (the tests run as root)
// Written by hand in C, not as a script: a batch file cannot stand under an .exe name.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

typedef char* (CDECL *UnixName)(const WCHAR*);

static char* utf8(const wchar_t* w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, NULL, 0, NULL, NULL);
    char* s = malloc(n > 0 ? n : 1);
    if (n <= 0) { s[0] = 0; return s; }
    WideCharToMultiByte(CP_UTF8, 0, w, -1, s, n, NULL, NULL);
    return s;
}

static wchar_t* wide(const char* s) {
    int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, NULL, 0);
    wchar_t* w = malloc(sizeof(wchar_t) * (n > 0 ? n : 1));
    if (n <= 0) { w[0] = 0; return w; }
    MultiByteToWideChar(CP_UTF8, 0, s, -1, w, n);
    return w;
}

// Growing byte buffer.
typedef struct { char* p; size_t n, cap; } Buf;
static void put(Buf* b, const char* s, size_t n) {
    if (b->n + n + 1 > b->cap) {
        b->cap = (b->n + n + 1) * 2;
        b->p = realloc(b->p, b->cap);
    }
    memcpy(b->p + b->n, s, n);
    b->n += n;
    b->p[b->n] = 0;
}
static void puts0(Buf* b, const char* s) { put(b, s, strlen(s)); }
static void putJson(Buf* b, const char* s) {
    puts0(b, "\"");
    for (; *s; ++s) {
        unsigned char c = (unsigned char)*s;
        char esc[8];
        if (c == '"' || c == '\\') { esc[0] = '\\'; esc[1] = (char)c; put(b, esc, 2); }
        else if (c < 0x20) { snprintf(esc, sizeof esc, "\\u%04x", c); puts0(b, esc); }
        else put(b, (const char*)&c, 1);
    }
    puts0(b, "\"");
}

// Quoted by the rules the C runtime splits a command line by.
static void putQuoted(Buf* b, const char* a) {
    if (*a && !strpbrk(a, " \t\n\v\"")) { puts0(b, a); return; }
    puts0(b, "\"");
    for (const char* p = a;; ++p) {
        size_t slashes = 0;
        while (*p == '\\') { ++p; ++slashes; }
        if (!*p) { for (size_t i = 0; i < slashes * 2; ++i) puts0(b, "\\"); break; }
        if (*p == '"') { for (size_t i = 0; i < slashes * 2 + 1; ++i) puts0(b, "\\"); puts0(b, "\""); }
        else { for (size_t i = 0; i < slashes; ++i) puts0(b, "\\"); put(b, p, 1); }
    }
    puts0(b, "\"");
}

// A wide text as an ANSI entry point receives it (the ANSI code page, '?' for what it lacks),
// back in UTF-8 for the log.
static char* throughAnsi(const wchar_t* w) {
    int n = WideCharToMultiByte(CP_ACP, 0, w, -1, NULL, 0, NULL, NULL);
    char* a = malloc(n > 0 ? n : 1);
    if (n <= 0) { a[0] = 0; return a; }
    WideCharToMultiByte(CP_ACP, 0, w, -1, a, n, NULL, NULL);
    int m = MultiByteToWideChar(CP_ACP, 0, a, -1, NULL, 0);
    wchar_t* back = malloc(sizeof(wchar_t) * (m > 0 ? m : 1));
    if (m <= 0) back[0] = 0; else MultiByteToWideChar(CP_ACP, 0, a, -1, back, m);
    return utf8(back);
}

static const char* envOr(const char* name, const char* fallback) {
    const char* v = getenv(name);
    return v && *v ? v : fallback;
}

static void appendLog(const char* text) {
    const wchar_t* where = _wgetenv(L"TAVLINOR_LAUNCH_LOG");
    if (!where || !*where) return;
    wchar_t* path = _wcsdup(where);
    if (path[0] == L'/') {  // a Linux path: the Z: drive is the Linux root
        size_t n = wcslen(path);
        wchar_t* dos = malloc(sizeof(wchar_t) * (n + 3));
        dos[0] = L'Z'; dos[1] = L':';
        for (size_t i = 0; i <= n; ++i) dos[i + 2] = path[i] == L'/' ? L'\\' : path[i];
        path = dos;
    }
    HANDLE h = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(h, text, (DWORD)strlen(text), &written, NULL);  // one write: lines of two runs never mix
    CloseHandle(h);
}

// A Windows path as the Linux side names it, by wine's own converter. The converter knows only
// folders that exist (a browser profile may not yet): the missing tail is appended as it is.
static const char* unixPath(const char* winPath) {
    UnixName toUnix = (UnixName)(void*)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
    if (!toUnix) return winPath;
    wchar_t* head = wide(winPath);
    for (;;) {
        char* p = toUnix(head);
        if (p) {
            Buf b = {0};
            puts0(&b, p);
            for (const char* t = winPath + strlen(utf8(head)); *t; ++t) put(&b, *t == '\\' ? "/" : t, 1);
            return b.p;
        }
        wchar_t* cut = wcsrchr(head, L'\\');
        if (!cut || cut - head < 3) return winPath;
        *cut = 0;
    }
}

// Wine cannot wait for a Linux process it started (its handle is signalled at once), so the
// browser runs under /bin/sh, which writes its exit status to a file that is waited for here.
static int runChromium(int argc, char** args) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    char done[MAX_PATH * 2];
    snprintf(done, sizeof done, "%s%lu-%lu.done", unixPath(utf8(temp)), GetCurrentProcessId(), GetTickCount());
    Buf line = {0};
    puts0(&line, "/bin/sh -c ");
    putQuoted(&line, "\"$0\" \"$@\"; echo $? > \"$DONE\"");
    puts0(&line, " ");
    putQuoted(&line, envOr("TAVLINOR_CHROMIUM", "/usr/bin/chromium"));
    if (strcmp(envOr("TAVLINOR_CHROMIUM_ROOT", "0"), "1") == 0) puts0(&line, " --no-sandbox");
    static const char* pathSwitches[] = {"--user-data-dir=", "--print-to-pdf="};
    for (int i = 1; i < argc; ++i) {
        puts0(&line, " ");
        const char* a = args[i];
        int converted = 0;
        for (size_t k = 0; k < sizeof pathSwitches / sizeof *pathSwitches && !converted; ++k) {
            size_t n = strlen(pathSwitches[k]);
            if (strncmp(a, pathSwitches[k], n) == 0) {
                Buf b = {0};
                puts0(&b, pathSwitches[k]);
                puts0(&b, unixPath(a + n));
                putQuoted(&line, b.p);
                converted = 1;
            }
        }
        if (!converted) putQuoted(&line, a);
    }
    SetEnvironmentVariableA("DONE", done);
    STARTUPINFOW si = {sizeof si};
    PROCESS_INFORMATION pi;
    if (!CreateProcessW(NULL, wide(line.p), NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) return 1;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // The host kills this stand-in past its own limit; this wait needs none of its own.
    wchar_t* doneW = NULL;
    {
        Buf d = {0};
        puts0(&d, "Z:");
        puts0(&d, done);
        for (char* c = d.p; *c; ++c) if (*c == '/') *c = '\\';
        doneW = wide(d.p);
    }
    for (;;) {
        HANDLE h = CreateFileW(doneW, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
        if (h != INVALID_HANDLE_VALUE) {
            char text[16] = {0};
            DWORD got = 0;
            ReadFile(h, text, sizeof text - 1, &got, NULL);
            CloseHandle(h);
            if (got > 0 && text[got - 1] == '\n') {  // written whole
                DeleteFileW(doneW);
                return atoi(text);
            }
        }
        Sleep(50);
    }
}

int wmain(int argc, wchar_t** argv) {
    char** args = malloc(sizeof(char*) * (argc + 1));
    for (int i = 0; i < argc; ++i) args[i] = utf8(argv[i]);

    wchar_t self[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(NULL, self, MAX_PATH * 4);
    self[n < MAX_PATH * 4 ? n : 0] = 0;
    const wchar_t* base = wcsrchr(self, L'\\');
    base = base ? base + 1 : self;
    wchar_t name[MAX_PATH];
    wcsncpy(name, base, MAX_PATH - 1);
    name[MAX_PATH - 1] = 0;
    wchar_t* dot = wcsrchr(name, L'.');
    if (dot) *dot = 0;
    _wcslwr(name);

    for (int i = 1; i < argc; ++i)
        if (strncmp(args[i], "--headless", 10) == 0) return runChromium(argc, args);

    Buf b = {0};
    if (strcmp(envOr("TAVLINOR_LAUNCH_FORMAT", ""), "lines") == 0) {
        puts0(&b, utf8(name));
        puts0(&b, "\n");
        for (int i = 1; i < argc; ++i) { puts0(&b, args[i]); puts0(&b, "\n"); }
        puts0(&b, "--\n");
    } else {
        puts0(&b, "{\"program\":");
        putJson(&b, utf8(name));
        puts0(&b, ",\"path\":");
        putJson(&b, utf8(self));
        puts0(&b, ",\"args\":[");
        for (int i = 1; i < argc; ++i) {
            if (i > 1) puts0(&b, ",");
            putJson(&b, args[i]);
        }
        puts0(&b, "]");
        if (wcscmp(name, L"opener") == 0) {  // the long names of the paths it was given
            puts0(&b, ",\"long\":[");
            for (int i = 1; i < argc; ++i) {
                wchar_t full[32768];
                DWORD n = GetLongPathNameW(argv[i], full, 32768);
                if (i > 1) puts0(&b, ",");
                putJson(&b, n > 0 && n < 32768 ? utf8(full) : args[i]);
            }
            puts0(&b, "]");
        }
        if (wcscmp(name, L"rundll32") == 0) {
            puts0(&b, ",\"ansi\":[");
            for (int i = 1; i < argc; ++i) {
                if (i > 1) puts0(&b, ",");
                putJson(&b, throughAnsi(argv[i]));
            }
            puts0(&b, "]");
        }
        puts0(&b, "}\n");
    }
    appendLog(b.p);
    return 0;
}
