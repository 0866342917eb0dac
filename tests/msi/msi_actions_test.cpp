// setupsup-msi.dll's actions and their argument text through a real package
// (actions_test.msi, tests/msi/actions_test.wxs). The immediate actions run
// with MsiOpenPackageW + MsiSetPropertyW + MsiDoActionW in this process (Wine
// runs the DLL in its custom-action server, as Windows does) and their
// results are compared with what setupsup.dll's exports answer here; the
// deferred TruncateCbf action and its twins run in real msiexec installs.
#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "setupsup.h"
#include "tests/cbf/cbf_image.h"
#include "tests/common/test_support.h"
#include "tests/process/helper_process.h"

namespace {

using process_test::HelperProcess;
using setupsup_test::Export;
using setupsup_test::ScratchDir;
using setupsup_test::Utf16;
using setupsup_test::Utf8;

constexpr wchar_t kProductCode[] = L"{5C0E9A27-3B41-4D6F-8A12-7E9D0C1B2A63}";
constexpr int kBadData = SETUPSUP_MSI_BAD_DATA;

// The 32-bit prefix is left out: the other installer tests of the project
// run msiexec in the 64-bit one only.
class Msi : public testing::Test {
protected:
    void SetUp() override
    {
        const char* arch = std::getenv("SETUPSUP_WINEARCH");
        if (arch != nullptr && std::string(arch) == "win32")
            GTEST_SKIP() << "Windows Installer tests run in the 64-bit prefix";
    }
};

// The INFO lines the installer hands the external UI (the actions' log).
INT CALLBACK Collect(LPVOID context, UINT type, LPCWSTR message)
{
    if ((type & 0xFF000000u) == INSTALLMESSAGE_INFO && message != nullptr)
        static_cast<std::vector<std::wstring>*>(context)->push_back(message);
    return 0;
}

// actions_test.msi opened in this process, with no UI; every INFO line kept.
class Package {
public:
    Package()
    {
        ::MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
        previous_ = ::MsiSetExternalUIW(Collect, INSTALLLOGMODE_INFO, &lines_);
        const UINT opened = ::MsiOpenPackageW(Utf16(setupsup_test::ProgramFile("actions_test.msi")).c_str(), &handle_);
        EXPECT_EQ(opened, static_cast<UINT>(ERROR_SUCCESS));
    }
    ~Package()
    {
        if (handle_ != 0)
            ::MsiCloseHandle(handle_);
        ::MsiSetExternalUIW(previous_, 0, nullptr);
    }
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    void Set(const std::wstring& name, const std::wstring& value)
    {
        EXPECT_EQ(::MsiSetPropertyW(handle_, name.c_str(), value.c_str()), static_cast<UINT>(ERROR_SUCCESS));
    }
    std::wstring Get(const std::wstring& name) const
    {
        std::vector<wchar_t> value(65536);
        DWORD length = static_cast<DWORD>(value.size());
        EXPECT_EQ(::MsiGetPropertyW(handle_, name.c_str(), value.data(), &length), static_cast<UINT>(ERROR_SUCCESS));
        return std::wstring(value.data(), length);
    }
    // Runs the action named as its entry point with data as its argument
    // text (the property of that name): MsiDoActionW's answer.
    UINT Do(const std::wstring& action, const std::wstring& data)
    {
        lines_.clear();
        Set(action, data);
        return ::MsiDoActionW(handle_, action.c_str());
    }
    // True when a kept line holds text.
    bool Logged(const std::wstring& text) const
    {
        for (const std::wstring& line : lines_) {
            if (line.find(text) != std::wstring::npos)
                return true;
        }
        return false;
    }
    std::string Lines() const
    {
        std::wstring all;
        for (const std::wstring& line : lines_)
            all += line + L"\n";
        return Utf8(all);
    }

private:
    MSIHANDLE handle_ = 0;
    INSTALLUI_HANDLERW previous_ = nullptr;
    std::vector<std::wstring> lines_;
};

// A copy of ZorbProcHelper.exe (or another built file) at path.
std::string CopyOf(const std::string& name, const std::string& path)
{
    EXPECT_TRUE(::CopyFileA(setupsup_test::ProgramFile(name).c_str(), path.c_str(), FALSE)) << path;
    return path;
}

// Text with ';' doubled, as the argument text writes it.
std::wstring Quoted(const std::wstring& text)
{
    std::wstring quoted;
    for (wchar_t unit : text) {
        quoted.push_back(unit);
        if (unit == L';')
            quoted.push_back(unit);
    }
    return quoted;
}

// One immediate action with good data: the property its result goes to, the
// export's own answer and the action's (a failure when processes are left);
// the output property and text where it has one.
struct Immediate {
    std::wstring action, data, resultProperty;
    int expected;
    UINT answer;
    std::wstring outputProperty = L"", expectedOutput = L"";
};

TEST_F(Msi, ImmediateActionsSetWhatTheExportsAnswer)
{
    ScratchDir dir;
    const std::string semicolonFolder = dir.File("semi;colon");
    ASSERT_TRUE(::CreateDirectoryA(semicolonFolder.c_str(), nullptr));
    const std::string language = CopyOf("language_0407.dll", semicolonFolder + "\\language_0407.dll");
    HelperProcess sleeper("sleep");
    HelperProcess shellSync("mapping:4096");
    HelperProcess user("sleep", CopyOf("ZorbProcHelper.exe", semicolonFolder + "\\ZorbUsersHelper.exe"));
    ASSERT_TRUE(sleeper.ready() && shellSync.ready() && user.ready());

    const auto count = Export<PFN_CountProcessesW>("CountProcessesW");
    const auto wait = Export<PFN_WaitForProcessesW>("WaitForProcessesW");
    const auto appRunning = Export<PFN_IsZORBAppRunningW>("IsZORBAppRunningW");
    const auto running = Export<PFN_IsZORBRunning>("IsZORBRunning");
    const auto rebootPending = Export<PFN_IsRebootPending>("IsRebootPending");
    const auto users = Export<PFN_FindFileUsersW>("FindFileUsersW");
    const auto fileLanguage = Export<PFN_GetFileLanguageW>("GetFileLanguageW");
    ASSERT_TRUE(count && wait && appRunning && running && rebootPending && users && fileLanguage);
    ASSERT_EQ(count(L"ZorbProcHelper.exe", SETUPSUP_SCOPE_ALL), 2) << "the two helpers started here";

    const std::wstring folder = Utf16(semicolonFolder);
    std::vector<wchar_t> userList(4096);
    const int userCount = users(folder.c_str(), userList.data(), static_cast<DWORD>(userList.size()));
    ASSERT_EQ(userCount, 1);
    int low = 0, high = 0;
    wchar_t languageName[SETUPSUP_LANGUAGE_NAME_SIZE] = L"";
    const int languageResult = fileLanguage(Utf16(language).c_str(), &low, &high, languageName);
    ASSERT_EQ(languageResult, SETUPSUP_LANGUAGE_OK);

    const Immediate cases[] = {
        {L"CountProcessesAction", L"image=ZorbProcHelper.exe;scope=all", L"CountProcessesAction_RESULT",
         count(L"ZorbProcHelper.exe", SETUPSUP_SCOPE_ALL), ERROR_SUCCESS},
        {L"CountProcessesAction", L"scope=1; image=zorbprochelper.exe;result=HELPERS", L"HELPERS",
         count(L"zorbprochelper.exe", SETUPSUP_SCOPE_USER), ERROR_SUCCESS},
        {L"WaitForProcessesAction", L"image=ZorbProcHelper.exe;scope=session;timeoutMs=0;result=LEFT", L"LEFT",
         wait(L"ZorbProcHelper.exe", SETUPSUP_SCOPE_SESSION, 0), ERROR_INSTALL_FAILURE},
        {L"WaitForProcessesAction", L"image=NoSuchZorbApp.exe;scope=0;timeoutMs=100", L"WaitForProcessesAction_RESULT",
         0, ERROR_SUCCESS},
        {L"IsZORBAppRunningAction", L"exeName=ZorbProcHelper.exe", L"IsZORBAppRunningAction_RESULT",
         appRunning(L"ZorbProcHelper.exe"), ERROR_SUCCESS},
        {L"IsZORBAppRunningAction", L"exeName=NoSuchZorbApp.exe", L"IsZORBAppRunningAction_RESULT",
         appRunning(L"NoSuchZorbApp.exe"), ERROR_SUCCESS},
        {L"IsZORBRunningAction", L"", L"IsZORBRunningAction_RESULT", running(), ERROR_SUCCESS},
        {L"IsRebootPendingAction", L"result=PENDING", L"PENDING", rebootPending(), ERROR_SUCCESS},
        // ";;" in the argument text is a ';' of the path.
        {L"FindFileUsersAction", L"path=" + Quoted(folder), L"FindFileUsersAction_RESULT", userCount, ERROR_SUCCESS,
         L"FindFileUsersAction_OUTPUT", userList.data()},
        {L"GetFileLanguageAction", L"path=" + Quoted(Utf16(language)) + L";output=LANGUAGE_NAME;result=LANGUAGE",
         L"LANGUAGE", languageResult, ERROR_SUCCESS, L"LANGUAGE_NAME", languageName},
    };
    ASSERT_EQ(cases[6].expected, SETUPSUP_RUNNING) << "the helper holds the shell's mapping";

    Package package;
    for (const Immediate& c : cases) {
        const std::string what = Utf8(c.action + L" with " + c.data);
        package.Set(c.resultProperty, L"stale");
        if (!c.outputProperty.empty())
            package.Set(c.outputProperty, L"stale");
        EXPECT_EQ(package.Do(c.action, c.data), c.answer) << what << "\n" << package.Lines();
        EXPECT_EQ(package.Get(c.resultProperty), std::to_wstring(c.expected)) << what << "\n" << package.Lines();
        if (!c.outputProperty.empty()) {
            EXPECT_EQ(package.Get(c.outputProperty), c.expectedOutput) << what;
        }
    }
}

TEST_F(Msi, CloseProcessesActionClosesTheWindowsOfTheImage)
{
    ScratchDir dir;
    HelperProcess closes("closes", CopyOf("ZorbProcHelper.exe", dir.File("ZorbCloseHelper.exe")));
    ASSERT_TRUE(closes.ready());
    Package package;
    EXPECT_EQ(package.Do(L"CloseProcessesAction", L"image=ZorbCloseHelper.exe;scope=all;timeoutMs=20000"),
              static_cast<UINT>(ERROR_SUCCESS))
        << package.Lines();
    EXPECT_EQ(package.Get(L"CloseProcessesAction_RESULT"), L"0") << package.Lines();
    EXPECT_EQ(::WaitForSingleObject(closes.process(), 0), WAIT_OBJECT_0) << "the helper still runs";
}

// A process without a window gets no WM_CLOSE: CloseProcessesAction leaves
// it running and fails the action (1603), unless the data asks for
// terminate=1, which ends it after the timeout; the log names both calls.
TEST_F(Msi, CloseProcessesActionTerminatesWhatStaysWhenAsked)
{
    ScratchDir dir;
    const std::string image = CopyOf("ZorbProcHelper.exe", dir.File("ZorbStaysHelper.exe"));
    HelperProcess stays("sleep", image);
    ASSERT_TRUE(stays.ready());
    Package package;
    EXPECT_EQ(package.Do(L"CloseProcessesAction", L"image=ZorbStaysHelper.exe;scope=all;timeoutMs=200"),
              static_cast<UINT>(ERROR_INSTALL_FAILURE))
        << package.Lines();
    EXPECT_EQ(package.Get(L"CloseProcessesAction_RESULT"), L"1") << package.Lines();
    EXPECT_EQ(::WaitForSingleObject(stays.process(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "ended without terminate";
    EXPECT_FALSE(package.Logged(L"SetupSup: CloseProcessesAction: TerminateProcesses")) << package.Lines();

    EXPECT_EQ(package.Do(L"CloseProcessesAction", L"image=ZorbStaysHelper.exe;scope=all;timeoutMs=200;terminate=yes"),
              static_cast<UINT>(ERROR_SUCCESS))
        << package.Lines();
    EXPECT_EQ(package.Get(L"CloseProcessesAction_RESULT"), L"0") << package.Lines();
    EXPECT_EQ(::WaitForSingleObject(stays.process(), 5000), WAIT_OBJECT_0) << "the helper still runs";
    EXPECT_TRUE(package.Logged(L"SetupSup: CloseProcessesAction: CloseProcesses returned 1 (1 process(es))"))
        << package.Lines();
    EXPECT_TRUE(package.Logged(L"SetupSup: CloseProcessesAction: TerminateProcesses returned 0 (0 process(es))"))
        << package.Lines();
}

// Data an immediate action refuses: the reason its log line gives.
struct BadData {
    const wchar_t* action;
    const wchar_t* data;
    const wchar_t* reason;
    const wchar_t* result = nullptr; // the property the data names (else <action>_RESULT)
};

TEST_F(Msi, BadDataSetsTheResultToBadDataAndLogsTheRefusal)
{
    const BadData cases[] = {
        {L"CountProcessesAction", L"image=a.exe;scope=9", L"\"9\" is not a value of \"scope\""},
        {L"WaitForProcessesAction", L"image=a.exe;scope=0;timeoutMs=abc", L"\"abc\" is not a value of \"timeoutMs\""},
        {L"CountProcessesAction", L"image=a.exe;scope=0;colour=red", L"unknown name \"colour\""},
        {L"CountProcessesAction", L"image=a.exe;scope", L"no '=' in \"scope\""},
        {L"WaitForProcessesAction", L"image=a.exe;scope=0", L"\"timeoutMs\" missing or empty"},
        {L"GetFileLanguageAction", L"", L"\"path\" missing or empty"},
        {L"FindFileUsersAction", L"path=", L"\"path\" missing or empty"},
        {L"IsZORBAppRunningAction", L"exeName=a.exe;exeName=b.exe", L"\"exeName\" given twice"},
        {L"IsRebootPendingAction", L"=1", L"no name before '='"},
        // The refusal still answers in the property the data names.
        {L"CountProcessesAction", L"result=COUNT_LEFT;image=a.exe;scope=9", L"\"9\" is not a value of \"scope\"",
         L"COUNT_LEFT"},
        {L"IsZORBRunningAction", L"junk;Result=SHELL_UP", L"no '=' in \"junk\"", L"SHELL_UP"},
    };
    Package package;
    for (const BadData& c : cases) {
        const std::wstring result = c.result != nullptr ? c.result : std::wstring(c.action) + L"_RESULT";
        const std::string what = Utf8(std::wstring(c.action) + L" with \"" + c.data + L"\"");
        package.Set(result, L"stale");
        EXPECT_EQ(package.Do(c.action, c.data), static_cast<UINT>(ERROR_SUCCESS)) << what;
        EXPECT_EQ(package.Get(result), std::to_wstring(kBadData)) << what;
        EXPECT_TRUE(package.Logged(L"SetupSup: " + std::wstring(c.action) + L": refused: " + c.reason))
            << what << "\n"
            << package.Lines();
    }
}

// A CBF file and what it is, for the checks that it did or did not change.
struct CbfTarget {
    std::string path;
    std::vector<uint8_t> bytes;
    setupsup_test::FileTimes times;
};

CbfTarget MakeCbf(const ScratchDir& dir, const std::string& name)
{
    const setupsup_test::Bytes image = setupsup_test::CbfImage().Block(0, 300, 1).Block(3, 200, 2).Build();
    CbfTarget target;
    target.path = setupsup_test::MakeFile(dir, name, std::vector<uint8_t>(image.begin(), image.end()), 5);
    target.bytes = setupsup_test::ReadFileBytes(target.path);
    // msvcrt's read moves a last-access time older than a day (Wine): set again.
    EXPECT_TRUE(setupsup_test::SetTimes(target.path, setupsup_test::DistinctTimes(5)));
    target.times = setupsup_test::TimesOf(target.path);
    return target;
}

// Fails the test unless the target has its bytes and times and no kept copy.
void ExpectUnchanged(const CbfTarget& target, const std::string& what)
{
    setupsup_test::ExpectSameTimes(target.path, target.times, what); // before the read, which moves the access time
    EXPECT_EQ(setupsup_test::ReadFileBytes(target.path), target.bytes) << what;
    EXPECT_FALSE(setupsup_test::FileExists(target.path + ".setupsup-rollback")) << what;
}

TEST_F(Msi, DataChangingActionRunImmediatelyRefusesAndChangesNothing)
{
    ScratchDir dir;
    const CbfTarget source = MakeCbf(dir, "source.cbf");
    const CbfTarget target = MakeCbf(dir, "target.cbf");
    Package package;
    EXPECT_EQ(package.Do(L"MergeCbfAction", Utf16("source=" + source.path + ";target=" + target.path)),
              static_cast<UINT>(ERROR_INSTALL_FAILURE));
    EXPECT_TRUE(package.Logged(L"SetupSup: MergeCbfAction: runs only as a deferred action")) << package.Lines();
    ExpectUnchanged(target, "MergeCbf run immediately");
}

// msiexec with arguments, as a Windows program starts it: its exit code
// (the whole 32 bits; a shell would see only the low 8).
DWORD Msiexec(const std::wstring& arguments)
{
    return setupsup_test::RunProgram(L"msiexec " + arguments, L"", nullptr, nullptr, 180000);
}

// The text of an msiexec log (UTF-16 with its mark, or 8-bit text).
std::wstring LogText(const std::string& path)
{
    const std::vector<uint8_t> bytes = setupsup_test::ReadFileBytes(path);
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
        return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    return Utf16(std::string(bytes.begin(), bytes.end()));
}

// One install of the package: its public properties, the exit code, what
// the log must hold and whether the target ends truncated (else unchanged).
struct Install {
    const char* name;
    std::wstring properties;
    DWORD exitCode;
    std::vector<std::wstring> logged;
    bool truncated;
};

TEST_F(Msi, DeferredTruncateCbfRunsRollsBackAndRefusesBadDataInRealInstalls)
{
    Msiexec(std::wstring(L"/x ") + kProductCode + L" /qn"); // a run that ended early left it installed
    ScratchDir dir;
    const std::wstring package = Utf16(setupsup_test::ProgramFile("actions_test.msi"));
    const CbfTarget expected = MakeCbf(dir, "expected.cbf");
    const auto truncate = Export<PFN_TruncateCbfW>("TruncateCbfW");
    ASSERT_TRUE(truncate);
    ASSERT_EQ(truncate(Utf16(expected.path).c_str()), SETUPSUP_CBF_OK);
    const std::vector<uint8_t> truncatedBytes = setupsup_test::ReadFileBytes(expected.path);
    ASSERT_LT(truncatedBytes.size(), expected.bytes.size());

    const Install installs[] = {
        {"bad CustomActionData",
         L"TRUNCATE_DATA=\"targetPath={};bogus=1\"",
         ERROR_INSTALL_FAILURE,
         {L"SetupSup: TruncateCbfAction: refused: unknown name \"bogus\""},
         false},
        {"a later action fails: the rollback twin puts the file back",
         L"TRUNCATE_DATA=\"targetPath={}\" FAIL_LATER=1",
         ERROR_INSTALL_FAILURE,
         {L"SetupSup: TruncateCbfAction: kept a copy of", L"SetupSup: TruncateCbfAction: TruncateCbf returned 0 (done)",
          L"SetupSup: UnsplitFileAction: refused: unknown name \"unknown\"", L"SetupSup: TruncateCbfRollback: put "},
         false},
        {"the install succeeds: the commit twin drops the copy",
         L"TRUNCATE_DATA=\"targetPath={}\"",
         ERROR_SUCCESS,
         {L"SetupSup: TruncateCbfAction: kept a copy of", L"SetupSup: TruncateCbfCommit: dropped the copy of"},
         true},
    };
    for (const Install& install : installs) {
        const CbfTarget target = MakeCbf(dir, std::string("target-") + std::to_string(&install - installs) + ".cbf");
        std::wstring properties = install.properties;
        properties.replace(properties.find(L"{}"), 2, Utf16(target.path));
        const std::string log = dir.File("install.log");
        const DWORD exitCode = Msiexec(L"/i \"" + package + L"\" /qn /l*v \"" + Utf16(log) + L"\" " + properties);
        const std::wstring text = LogText(log);
        EXPECT_EQ(exitCode, install.exitCode) << install.name;
        for (const std::wstring& line : install.logged)
            EXPECT_NE(text.find(line), std::wstring::npos) << install.name << ": no \"" << Utf8(line) << "\" in\n"
                                                           << Utf8(text);
        if (install.truncated) {
            EXPECT_EQ(setupsup_test::ReadFileBytes(target.path), truncatedBytes) << install.name;
            EXPECT_FALSE(setupsup_test::FileExists(target.path + ".setupsup-rollback")) << install.name;
            EXPECT_EQ(Msiexec(L"/x \"" + package + L"\" /qn"), static_cast<DWORD>(ERROR_SUCCESS)) << install.name;
        } else {
            ExpectUnchanged(target, install.name);
        }
    }
}

} // namespace
