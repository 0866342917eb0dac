// The MSI example package (bin/zorbsample.msi, msi/example.wxs) run by
// msiexec silently, as a product's setup runs it, with the custom actions of
// setupsup-msi.dll: what a successful install and its uninstall leave in the
// file system, the registry and the log, and that a failed install
// (FORCE_FAILURE=1) gives back the user's dialog file and registry tree
// exactly. msiexec's own exit code is read here, from a Windows program:
// started from Linux it reaches the shell cut to 8 bits (1603 becomes 67).
#include "tests/common/test_support.h"

#include <gtest/gtest.h>
#include <msi.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>

using namespace setupsup_test;
namespace fs = std::filesystem;

namespace {

constexpr DWORD kRunTimeout = 300000; // an msiexec run takes seconds, more under emulation
constexpr DWORD kInstallFailure = 1603;
// The package's product code for this build's architecture (msi/example.wxs).
#ifdef _WIN64
constexpr char kProductCode[] = "{5B0E2D6A-9C41-4E3F-8A27-1D6C3B4F5A64}";
#else
constexpr char kProductCode[] = "{5B0E2D6A-9C41-4E3F-8A27-1D6C3B4F5A32}";
#endif
constexpr char kUserKey[] = "Software\\ZorbSample";
constexpr char kRollbackKey[] = "Software\\SetupSup";
constexpr uint32_t kCbfCount = 300;
constexpr uint32_t kCbfMapOffset = 21;
constexpr uint32_t kCbfEntrySize = 24;

// The package's folder: "ZORB Sample MSI" in the program files folder of
// this build's architecture (a 32-bit process's %ProgramFiles% is the
// 32-bit one, where the x86 package installs, as on 64-bit Windows).
std::string InstallFolder()
{
    char folder[MAX_PATH] = "";
    ::GetEnvironmentVariableA("ProgramFiles", folder, MAX_PATH);
    return std::string(folder) + "\\ZORB Sample MSI";
}
// The file name of the install folder, and of the staged sample.
std::string Installed(const char* name) { return InstallFolder() + "\\" + name; }
std::string Stage(const char* name) { return ProgramFolder() + "example\\" + name; }

// The bytes as a string (the CBF walks and comparisons take text).
std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The log msiexec wrote, as UTF-8: Wine writes it in the ANSI code page,
// Windows may write UTF-16 (it starts with a byte-order mark then).
std::string ReadLog(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
        return Utf8(std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2));
    return Text(bytes);
}

// The value of property name in the log's closing list of properties
// ("Property(S): NAME = VALUE"), "<missing>" when the list has none.
std::string LoggedProperty(const std::string& log, const std::string& name)
{
    const std::string mark = "Property(S): " + name + " = ";
    const size_t at = log.rfind(mark);
    if (at == std::string::npos)
        return "<missing>";
    const size_t begin = at + mark.size();
    return log.substr(begin, log.find_first_of("\r\n", begin) - begin);
}

// How many times text occurs in log.
size_t Occurrences(const std::string& log, const std::string& text)
{
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++count;
    return count;
}

// Adds to lines every value under key (its name, type and bytes in hex) and
// every subkey, each named after path, the key's own name in the lines.
void CollectTree(HKEY key, const std::string& path, std::set<std::string>* lines)
{
    char name[16384];
    std::vector<BYTE> data(1 << 16);
    for (DWORD i = 0;; ++i) {
        DWORD length = sizeof name, bytes = static_cast<DWORD>(data.size()), type = 0;
        if (::RegEnumValueA(key, i, name, &length, nullptr, &type, data.data(), &bytes) != ERROR_SUCCESS)
            break;
        std::string line = path + "\\" + std::string(name, length) + "=" + std::to_string(type) + ":";
        for (DWORD b = 0; b < bytes; ++b)
            line += "0123456789abcdef"[data[b] >> 4] + std::string(1, "0123456789abcdef"[data[b] & 15]);
        lines->insert(line);
    }
    for (DWORD i = 0;; ++i) {
        DWORD length = sizeof name;
        if (::RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        HKEY sub = nullptr;
        if (::RegOpenKeyExA(key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS)
            continue;
        lines->insert(path + "\\" + name);
        CollectTree(sub, path + "\\" + name, lines);
        ::RegCloseKey(sub);
    }
}

// Every key and value under root\path as sorted lines (this process's
// registry view: the package's, as both are of one architecture); empty
// when the key does not exist.
std::set<std::string> Tree(HKEY root, const char* path)
{
    std::set<std::string> lines;
    HKEY key = nullptr;
    if (::RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return lines;
    lines.insert("");
    CollectTree(key, "", &lines);
    ::RegCloseKey(key);
    return lines;
}

// True when root\path exists.
bool KeyExists(HKEY root, const char* path) { return !Tree(root, path).empty(); }

// The string value name of root\path, "<missing>" when absent.
std::string RegText(HKEY root, const std::string& path, const char* name)
{
    char data[1024] = "";
    DWORD size = sizeof data - 1;
    if (::RegGetValueA(root, path.c_str(), name, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
        return "<missing>";
    return data;
}

// Writes the string value name of root\path, making the key.
void SetRegText(HKEY root, const std::string& path, const char* name, const std::string& value)
{
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>(value.size() + 1));
    ::RegCloseKey(key);
}

// The present word of each proc of a CBF file.
std::vector<bool> PresentProcs(const std::string& cbf)
{
    std::vector<bool> present;
    for (uint32_t i = 0; i < kCbfCount && kCbfMapOffset + (i + 1) * kCbfEntrySize <= cbf.size(); ++i) {
        uint32_t word = 0;
        std::memcpy(&word, cbf.data() + kCbfMapOffset + i * kCbfEntrySize + 8, 4);
        present.push_back(word != 0);
    }
    return present;
}

// The files left in the install folder, by name.
std::set<std::string> FolderNames()
{
    std::set<std::string> names;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(InstallFolder(), error))
        names.insert(entry.path().filename().string());
    return names;
}

// A line of the log: the entry point that writes it and what follows
// "SetupSup: <entry point>: ".
struct LogLine {
    const char* entry;
    const char* text;
};

// Fails the test for each of lines the log does not hold.
void ExpectLogLines(const std::string& log, std::initializer_list<LogLine> lines)
{
    for (const LogLine& line : lines) {
        const std::string text = std::string("SetupSup: ") + line.entry + ": " + line.text;
        EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
    }
}

// Every data-changing action of the install ran its `ran` twin ("Commit"
// or "Rollback") and none ran its `skipped` one.
void ExpectTwinsRan(const std::string& log, const char* ran, const char* skipped)
{
    for (const char* stem : {"MergeCbf", "PruneCbf", "UnsplitFile", "MatchFileDate", "CopyKey", "UnregisterZORBApps"}) {
        EXPECT_NE(log.find(std::string("SetupSup: ") + stem + ran + ": "), std::string::npos) << stem << ran;
        EXPECT_EQ(log.find(std::string("SetupSup: ") + stem + skipped + ": "), std::string::npos) << stem << skipped;
    }
}

class MsiPackage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both packages run in the 64-bit prefix, the x86 one under WoW64 as
        // on every 64-bit Windows; the 32-bit prefix's run leaves them out,
        // so that its msiexec state and time are not spent twice.
        if (sizeof(void*) == 4 && !RunsUnderWow64())
            GTEST_SKIP() << "the MSI package runs in the 64-bit prefix (presets windows-wow64 and windows-x64)";
        RemoveState();
        ASSERT_TRUE(fs::create_directories(InstallFolder()));
    }
    void TearDown() override
    {
        if (!IsSkipped())
            RemoveState();
    }

    // What an earlier run left: the product (uninstalled through msiexec),
    // the folder, the user's copy and every kept copy.
    void RemoveState()
    {
        if (::MsiQueryProductStateA(kProductCode) == INSTALLSTATE_DEFAULT)
            Msiexec("/x", "");
        std::error_code ignored;
        fs::remove_all(InstallFolder(), ignored);
        ::RegDeleteTreeA(HKEY_CURRENT_USER, kUserKey);
        ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, kUserKey);
        ::RegDeleteTreeA(HKEY_CURRENT_USER, kRollbackKey);
        ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, kRollbackKey);
    }

    // msiexec OPTION bin\zorbsample.msi /qn /l*v LOG PROPERTIES: its exit code.
    DWORD Msiexec(const char* option, const std::string& properties)
    {
        const std::string line = "msiexec " + std::string(option) + " \"" + ProgramFile("zorbsample.msi") +
                                 "\" /qn /l*v \"" + log_ + "\" " + properties;
        return RunProgram(line, "", nullptr, nullptr, kRunTimeout);
    }

    // The user's dialog file an earlier version left: the staged
    // ZORBDLG.CBF, given DistinctTimes(seed). Its times as the system then
    // reports them: Wine keeps no creation time of its own and reports the
    // last-write time in its place (Windows keeps the one set). Nothing may
    // read the file before it is checked: a read moves its last-access time.
    FileTimes PlaceDialogFile(int seed)
    {
        EXPECT_TRUE(::CopyFileA(Stage("ZORBDLG.CBF").c_str(), Installed("ZORBDLG.CBF").c_str(), FALSE));
        EXPECT_TRUE(SetTimes(Installed("ZORBDLG.CBF"), DistinctTimes(seed)));
        return TimesOf(Installed("ZORBDLG.CBF"));
    }

    // Neither a kept copy of a file nor of a key is left.
    void ExpectNoKeptCopies()
    {
        for (const std::string& name : FolderNames())
            EXPECT_EQ(name.find(".setupsup-rollback"), std::string::npos) << name;
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kRollbackKey));
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kRollbackKey));
    }

    std::string Log() const { return ReadLog(log_); }

    ScratchDir scratch_;
    const std::string log_ = scratch_.File("msi.log");
};

// A successful install: the application's files in place, the update merged
// into the user's dialog file and its obsolete procs pruned (its times kept),
// the data file joined and given zorbapp.exe's times, the defaults copied to
// the user with the marks reset, the immediate actions' properties, and the
// commits' drop of every kept copy. Then the uninstall, while the installed
// application runs: it is closed, the dialog file truncated, and nothing
// else of the package is left.
TEST_F(MsiPackage, InstallsThenUninstallsWhileTheApplicationRuns)
{
    const FileTimes earlier = PlaceDialogFile(1);
    ASSERT_EQ(Msiexec("/i", ""), 0u) << Log();

    for (const char* name : {"zorbapp.exe", "update.cbf", "obsolete.cbf", "zorbdata.002", "zorbdata.003"})
        EXPECT_EQ(ReadFileBytes(Installed(name)), ReadFileBytes(Stage(name))) << name;

    // The dialog file: update merged (1 in place, 2 appended, 10 new), proc
    // 3 pruned, proc 4 of the user's file kept, its times as they were.
    ExpectSameTimes(Installed("ZORBDLG.CBF"), earlier, "the merged dialog file");
    std::vector<bool> present = PresentProcs(Text(ReadFileBytes(Installed("ZORBDLG.CBF"))));
    ASSERT_EQ(present.size(), kCbfCount);
    EXPECT_TRUE(present[1] && present[2] && present[4] && present[10]);
    EXPECT_FALSE(present[3]);
    EXPECT_EQ(std::count(present.begin(), present.end(), true), 4);

    // The data file: the three pieces in order, dated like zorbapp.exe (the
    // pieces, installed as they are, keep their own date).
    const std::string data = Installed("zorbdata.bin");
    EXPECT_EQ(Text(ReadFileBytes(data)), Text(ReadFileBytes(Stage("zorbdata.001"))) +
                                             Text(ReadFileBytes(Stage("zorbdata.002"))) +
                                             Text(ReadFileBytes(Stage("zorbdata.003"))));
    const uint64_t appWritten = Ticks(TimesOf(Installed("zorbapp.exe")).lastWrite);
    EXPECT_EQ(Ticks(TimesOf(data).lastWrite), appWritten);
    EXPECT_NE(Ticks(TimesOf(Installed("zorbdata.002")).lastWrite), appWritten)
        << "the pieces and zorbapp.exe must differ in date for the check above to tell";

    // The defaults, copied from the machine's key to the user's, the marks
    // reset in the copy only.
    const std::string defaults = std::string(kUserKey) + "\\Defaults";
    EXPECT_EQ(RegText(HKEY_CURRENT_USER, std::string(kUserKey) + "\\Settings", "Window"), "maximized");
    EXPECT_EQ(RegText(HKEY_CURRENT_USER, std::string(kUserKey) + "\\Settings", "Folder"), InstallFolder() + "\\");
    for (const char* app : {"Editor", "Viewer"}) {
        const std::string setup = std::string("\\Apps\\") + app + "\\Setup";
        EXPECT_EQ(RegText(HKEY_CURRENT_USER, kUserKey + setup, "CurrentlyRegistered"), "0") << app;
        EXPECT_EQ(RegText(HKEY_LOCAL_MACHINE, defaults + setup, "CurrentlyRegistered"), "1") << app;
    }
    ExpectNoKeptCopies();

    std::string log = Log();
    EXPECT_EQ(LoggedProperty(log, "EXISTING_DIALOGS"), Installed("ZORBDLG.CBF"));
    EXPECT_EQ(LoggedProperty(log, "CountProcessesAction_RESULT"), "0");
    const std::string pending = LoggedProperty(log, "IsRebootPendingAction_RESULT");
    EXPECT_TRUE(pending == "0" || pending == "1") << pending;
    EXPECT_EQ(LoggedProperty(log, "GetFileLanguageAction_RESULT"), "0");
    EXPECT_EQ(LoggedProperty(log, "GetFileLanguageAction_OUTPUT"), "ENGLISH");
    ExpectLogLines(log, {{"MergeCbfAction", "MergeCbf returned 0"},
                         {"PruneCbfAction", "PruneCbf returned 0"},
                         {"MatchFileDateAction", "MatchFileDate returned 0"},
                         {"CopyKeyAction", "CopyKey returned 0"},
                         {"UnregisterZORBAppsAction", "UnregisterZORBApps returned 2"},
                         {"GetFileLanguageAction", "GetFileLanguage returned 0"}});
    EXPECT_EQ(Occurrences(log, "SetupSup: UnsplitFileAction: UnsplitFile returned 0"), 2u) << log;
    EXPECT_EQ(log.find("SetupSup: CloseProcessesAction"), std::string::npos) << "nothing ran to close";
    ExpectTwinsRan(log, "Commit", "Rollback");

    // The installed application runs, its window open.
    std::string line = "\"" + Installed("zorbapp.exe") + "\" /wait";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION running{};
    ASSERT_TRUE(
        ::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &running));
    bool shown = false;
    for (int i = 0; i < 600 && !shown; ++i) {
        shown = ::FindWindowA("ZorbSampleWindow", nullptr) != nullptr;
        if (!shown)
            ::Sleep(100);
    }
    EXPECT_TRUE(shown) << "zorbapp.exe /wait shows its window";
    const FileTimes dialogTimes = TimesOf(Installed("ZORBDLG.CBF"));

    ASSERT_EQ(Msiexec("/x", ""), 0u) << Log();
    EXPECT_EQ(::WaitForSingleObject(running.hProcess, 0), WAIT_OBJECT_0) << "ended before the uninstall did";
    DWORD code = 99;
    ::GetExitCodeProcess(running.hProcess, &code);
    EXPECT_EQ(code, 0u) << "ended by its own window's close, not terminated";
    ::TerminateProcess(running.hProcess, 99); // in case it did not end
    ::CloseHandle(running.hThread);
    ::CloseHandle(running.hProcess);

    log = Log();
    EXPECT_EQ(LoggedProperty(log, "CountProcessesAction_RESULT"), "1");
    ExpectLogLines(log, {{"CloseProcessesAction", "CloseProcesses returned 0"},
                         {"TruncateCbfAction", "TruncateCbf returned 0"},
                         {"TruncateCbfCommit", ""}});

    // The user's dialog file stays, emptied and cut after its map, with its
    // times; nothing else of the package is left.
    ExpectSameTimes(Installed("ZORBDLG.CBF"), dialogTimes, "the truncated dialog file");
    const std::string cbf = Text(ReadFileBytes(Installed("ZORBDLG.CBF")));
    EXPECT_EQ(cbf.size(), kCbfMapOffset + kCbfCount * kCbfEntrySize);
    present = PresentProcs(cbf);
    EXPECT_EQ(std::count(present.begin(), present.end(), true), 0);
    EXPECT_EQ(FolderNames(), std::set<std::string>{"ZORBDLG.CBF"});
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kUserKey));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUserKey));
    ExpectNoKeptCopies();
    EXPECT_NE(::MsiQueryProductStateA(kProductCode), INSTALLSTATE_DEFAULT);
}

// FORCE_FAILURE=1: a deferred action fails after every change; msiexec
// returns 1603 and each change is undone by its rollback twin. The user's
// dialog file has its bytes and its three times, the user's tree under the
// copy's target (a value the copy overwrites, a key of the user's own) is
// as it was, value for value, and no kept copy is left.
TEST_F(MsiPackage, ForcedFailureRollsEveryChangeBack)
{
    const FileTimes earlier = PlaceDialogFile(3);
    SetRegText(HKEY_CURRENT_USER, std::string(kUserKey) + "\\Settings", "Window", "minimized");
    SetRegText(HKEY_CURRENT_USER, std::string(kUserKey) + "\\Recent", "File1", "C:\\Dialogs\\mine.cbf");
    SetRegText(HKEY_CURRENT_USER, kUserKey, "", "the user's own");
    const std::set<std::string> userTree = Tree(HKEY_CURRENT_USER, kUserKey);

    ASSERT_EQ(Msiexec("/i", "FORCE_FAILURE=1"), kInstallFailure) << Log();

    ExpectSameTimes(Installed("ZORBDLG.CBF"), earlier, "the user's dialog file");
    EXPECT_EQ(Ticks(earlier.lastWrite), Ticks(DistinctTimes(3).lastWrite));
    EXPECT_TRUE(ReadFileBytes(Installed("ZORBDLG.CBF")) == ReadFileBytes(Stage("ZORBDLG.CBF")))
        << "the dialog file's bytes";
    EXPECT_TRUE(Tree(HKEY_CURRENT_USER, kUserKey) == userTree) << "the user's tree value for value";
    EXPECT_EQ(RegText(HKEY_CURRENT_USER, std::string(kUserKey) + "\\Settings", "Window"), "minimized");
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUserKey)) << "the package's own defaults are gone too";
    EXPECT_EQ(FolderNames(), std::set<std::string>{"ZORBDLG.CBF"});
    ExpectNoKeptCopies();
    EXPECT_NE(::MsiQueryProductStateA(kProductCode), INSTALLSTATE_DEFAULT);

    // The changes happened before the failure, and their twins undid them
    // (the first copy of a file or tree is the one put back).
    const std::string log = Log();
    ExpectLogLines(log, {{"MergeCbfAction", "MergeCbf returned 0"},
                         {"CopyKeyAction", "CopyKey returned 0"},
                         {"TruncateCbfAction", "TruncateCbf returned -1"},
                         {"PruneCbfRollback", "put "},
                         {"MatchFileDateRollback", "put "},
                         {"CopyKeyRollback", "put "},
                         {"UnregisterZORBAppsRollback", "put "}});
    ExpectTwinsRan(log, "Rollback", "Commit");
}

} // namespace
