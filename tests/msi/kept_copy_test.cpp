// The copies setupsup-msi.dll's data-changing actions keep (msi/kept_copy.cpp,
// compiled in): a file's bytes, attributes and times, and a registry tree
// with every value type, put back exactly; the first copy wins; what did not
// exist is removed, and nothing above it; the copies' own keys go when empty.
// On real files and under unique scratch keys of the prefix's real HKCU.
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "msi/kept_copy.h"
#include "tests/common/test_support.h"

namespace {

using setupsup::msi::DiscardFile;
using setupsup::msi::DiscardKey;
using setupsup::msi::FileCopyPath;
using setupsup::msi::KeepFile;
using setupsup::msi::KeepKey;
using setupsup::msi::Kept;
using setupsup::msi::Restored;
using setupsup::msi::RestoreFile;
using setupsup::msi::RestoreKey;
using setupsup_test::ScratchDir;
using setupsup_test::Utf16;

constexpr wchar_t kOwnKey[] = L"Software\\SetupSup";

bool KeyExists(HKEY root, const std::wstring& path)
{
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    ::RegCloseKey(key);
    return true;
}

// The copies' keys must be absent before the tests (a left-over copy would be
// taken for an earlier action's).
const auto* const kNoCopies = testing::AddGlobalTestEnvironment(setupsup_test::Precondition(
    [] { ASSERT_FALSE(KeyExists(HKEY_CURRENT_USER, kOwnKey)) << "HKCU\\Software\\SetupSup exists before the tests"; }));

// ---- Files ----------------------------------------------------------------

// What a restore must give back: the bytes, attributes and three times.
struct FileState {
    std::vector<uint8_t> bytes;
    DWORD attributes = 0;
    setupsup_test::FileTimes times;
};

FileState StateOf(const std::string& path)
{
    FileState state;
    state.attributes = ::GetFileAttributesA(path.c_str());
    ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL); // the reads below must not move the times
    state.times = setupsup_test::TimesOf(path);
    state.bytes = setupsup_test::ReadFileBytes(path);
    setupsup_test::SetTimes(path, state.times);
    ::SetFileAttributesA(path.c_str(), state.attributes);
    return state;
}

// Fails the test unless path is in state (what names the situation).
void ExpectState(const std::string& path, const FileState& state, const std::string& what)
{
    const FileState now = StateOf(path);
    EXPECT_EQ(now.attributes, state.attributes) << what;
    EXPECT_EQ(now.bytes, state.bytes) << what;
    setupsup_test::ExpectSameTimes(path, state.times, what);
}

// Writes path with bytes, times of seed and the attributes given.
void WriteState(const std::string& path, const std::vector<uint8_t>& bytes, int seed, DWORD attributes)
{
    ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    setupsup_test::WriteFileBytes(path, bytes);
    ASSERT_TRUE(setupsup_test::SetTimes(path, setupsup_test::DistinctTimes(seed)));
    ASSERT_TRUE(::SetFileAttributesA(path.c_str(), attributes));
}

// A change an action may make to a file, after which RestoreFile must give
// the kept state back.
struct FileChange {
    const char* name;
    void (*change)(const std::string& path);
};

const FileChange kFileChanges[] = {
    {"rewritten longer, other times and attributes",
     [](const std::string& p) { WriteState(p, setupsup_test::Pattern(70000, 9), 7, FILE_ATTRIBUTE_HIDDEN); }},
    {"cut to nothing", [](const std::string& p) { WriteState(p, {}, 8, FILE_ATTRIBUTE_ARCHIVE); }},
    {"only its times moved",
     [](const std::string& p) {
         const DWORD attributes = ::GetFileAttributesA(p.c_str());
         ::SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_NORMAL);
         setupsup_test::SetTimes(p, setupsup_test::DistinctTimes(9));
         ::SetFileAttributesA(p.c_str(), attributes);
     }},
    {"deleted",
     [](const std::string& p) {
         ::SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_NORMAL);
         ASSERT_TRUE(::DeleteFileA(p.c_str()));
     }},
};

// The attributes an original may have; read-only ones must come back too.
const DWORD kOriginalAttributes[] = {FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_READONLY,
                                     FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE};

TEST(KeptFile, RestoreGivesBytesAttributesAndTimesBackAfterEachChange)
{
    for (const DWORD attributes : kOriginalAttributes) {
        for (const FileChange& change : kFileChanges) {
            const std::string what = std::string(change.name) + ", original attributes " + std::to_string(attributes);
            ScratchDir dir;
            const std::string file = dir.File("target.bin");
            WriteState(file, setupsup_test::Pattern(5000, 3), 1, attributes);
            const FileState before = StateOf(file);

            ASSERT_EQ(KeepFile(Utf16(file)), Kept::Taken) << what;
            ExpectState(file, before, what + ": the keeping itself"); // reading it moves no time
            change.change(file);
            // Wine's CopyFileW gives the file the copy's write and access
            // times already (creation it ignores), so times left unset by the
            // restore do not show here (on Windows the creation time would).
            ASSERT_EQ(RestoreFile(Utf16(file)), Restored::Done) << what;
            ExpectState(file, before, what);
            EXPECT_FALSE(setupsup_test::FileExists(file + ".setupsup-rollback")) << what;
        }
    }
}

TEST(KeptFile, SecondKeepFindsTheFirstCopyAndRestoreGivesTheFirstState)
{
    ScratchDir dir;
    const std::string file = dir.File("target.bin");
    WriteState(file, setupsup_test::Pattern(300, 1), 1, FILE_ATTRIBUTE_READONLY);
    const FileState first = StateOf(file);
    ASSERT_EQ(KeepFile(Utf16(file)), Kept::Taken);
    WriteState(file, setupsup_test::Pattern(400, 2), 2, FILE_ATTRIBUTE_ARCHIVE);

    EXPECT_EQ(KeepFile(Utf16(file)), Kept::Earlier);
    WriteState(file, setupsup_test::Pattern(500, 3), 3, FILE_ATTRIBUTE_ARCHIVE);
    ASSERT_EQ(RestoreFile(Utf16(file)), Restored::Done);
    ExpectState(file, first, "after two keeps");
}

TEST(KeptFile, NoOriginalKeepsNothingAndRestoreFindsNoCopy)
{
    ScratchDir dir;
    const std::string file = dir.File("absent.bin");
    EXPECT_EQ(KeepFile(Utf16(file)), Kept::NoOriginal);
    EXPECT_EQ(KeepFile(Utf16(dir.File("no-folder\\absent.bin"))), Kept::NoOriginal);
    EXPECT_FALSE(setupsup_test::FileExists(file + ".setupsup-rollback"));
    setupsup_test::WriteFileBytes(file, {1, 2, 3}); // what the action created
    EXPECT_EQ(RestoreFile(Utf16(file)), Restored::NoCopy);
    EXPECT_EQ(setupsup_test::ReadFileBytes(file), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(KeptFile, DiscardRemovesTheCopyAndKeepsTheChange)
{
    for (const DWORD attributes : kOriginalAttributes) {
        ScratchDir dir;
        const std::string file = dir.File("target.bin");
        WriteState(file, setupsup_test::Pattern(300, 1), 1, attributes);
        ASSERT_EQ(KeepFile(Utf16(file)), Kept::Taken);
        const std::string copy = setupsup_test::Utf8(FileCopyPath(Utf16(file)));
        ASSERT_TRUE(setupsup_test::FileExists(copy));
        WriteState(file, setupsup_test::Pattern(200, 2), 2, FILE_ATTRIBUTE_ARCHIVE);
        const FileState changed = StateOf(file);

        EXPECT_TRUE(DiscardFile(Utf16(file))) << attributes;
        EXPECT_FALSE(setupsup_test::FileExists(copy)) << attributes;
        ExpectState(file, changed, "after the discard");
        EXPECT_TRUE(DiscardFile(Utf16(file))) << "no copy is no copy left";
        EXPECT_EQ(RestoreFile(Utf16(file)), Restored::NoCopy);
    }
}

// ---- Registry trees -------------------------------------------------------

// A tree as text: one line per key ("K path") and per value ("V path|name|
// type|bytes in hex"), in the order the registry enumerates them.
using Dump = std::vector<std::wstring>;

std::wstring Hex(const BYTE* data, DWORD size)
{
    static const wchar_t kDigits[] = L"0123456789abcdef";
    std::wstring hex;
    for (DWORD i = 0; i < size; ++i) {
        hex.push_back(kDigits[data[i] >> 4]);
        hex.push_back(kDigits[data[i] & 15]);
    }
    return hex;
}

void DumpKey(HKEY key, const std::wstring& path, Dump* dump)
{
    dump->push_back(L"K " + path);
    std::vector<wchar_t> name(16384);
    std::vector<BYTE> data(1 << 20);
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = static_cast<DWORD>(name.size()), size = static_cast<DWORD>(data.size()), type = 0;
        if (::RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
            break;
        dump->push_back(L"V " + path + L"|" + std::wstring(name.data(), nameLength) + L"|" + std::to_wstring(type) +
                        L"|" + Hex(data.data(), size));
    }
    for (DWORD i = 0;; ++i) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        if (::RegEnumKeyExW(key, i, name.data(), &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        const std::wstring child(name.data(), nameLength);
        HKEY sub = nullptr;
        ASSERT_EQ(::RegOpenKeyExW(key, child.c_str(), 0, KEY_READ, &sub), ERROR_SUCCESS);
        DumpKey(sub, path + L"\\" + child, dump);
        ::RegCloseKey(sub);
    }
}

// The dump of HKCU\path; empty when the key does not exist.
Dump DumpOf(const std::wstring& path)
{
    Dump dump;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return dump;
    DumpKey(key, L"", &dump);
    ::RegCloseKey(key);
    return dump;
}

std::string Utf8(const std::wstring& text) { return setupsup_test::Utf8(text); }

HKEY CreateKey(const std::wstring& path)
{
    HKEY key = nullptr;
    EXPECT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS)
        << Utf8(path);
    return key;
}

void SetValue(const std::wstring& path, const std::wstring& name, DWORD type, const void* data, size_t size)
{
    HKEY key = CreateKey(path);
    EXPECT_EQ(::RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size)),
              ERROR_SUCCESS)
        << Utf8(path) << " " << Utf8(name);
    ::RegCloseKey(key);
}

void SetText(const std::wstring& path, const std::wstring& name, DWORD type, const std::wstring& text)
{
    SetValue(path, name, type, text.data(), text.size() * sizeof(wchar_t));
}

void DeleteTree(const std::wstring& path) { ::RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str()); }

// A unique scratch key under HKCU\Software, removed with its tree at the end.
class ScratchKey {
public:
    ScratchKey()
        : path_(L"Software\\SetupSupKeptCopyTest-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                std::to_wstring(++count_))
    {
        DeleteTree(path_);
    }
    ~ScratchKey() { DeleteTree(path_); }
    ScratchKey(const ScratchKey&) = delete;
    ScratchKey& operator=(const ScratchKey&) = delete;
    const std::wstring& path() const { return path_; }

private:
    static inline int count_ = 0;
    std::wstring path_;
};

// The tree every registry test starts from, at path: each value type, an
// empty default value, a text without its NUL, nested subkeys, the longest
// key name and a long value name.
void WriteTree(const std::wstring& path)
{
    const DWORD dword = 0x12345678;
    const ULONGLONG qword = 0x0123456789abcdefULL;
    const BYTE binary[] = {0, 1, 2, 0xfe, 0xff, 0};
    SetText(path, L"", REG_SZ, std::wstring(1, L'\0'));
    SetText(path, L"text", REG_SZ, std::wstring(L"Zorb \u0141\u00F3d\u017A", 9) + L'\0');
    SetText(path, L"expand", REG_EXPAND_SZ, std::wstring(L"%SystemRoot%\\zorb") + L'\0');
    SetText(path, L"multi", REG_MULTI_SZ, std::wstring(L"one\0two\0\0", 9));
    SetText(path, L"no NUL", REG_SZ, L"abc");
    SetValue(path, L"dword", REG_DWORD, &dword, sizeof dword);
    SetValue(path, L"qword", REG_QWORD, &qword, sizeof qword);
    SetValue(path, L"binary", REG_BINARY, binary, sizeof binary);
    SetValue(path, L"none", REG_NONE, binary, 3);
    SetValue(path, L"none empty", REG_NONE, nullptr, 0);
    SetValue(path, std::wstring(2000, L'v'), REG_BINARY, setupsup_test::Pattern(100000, 4).data(), 100000);
    SetText(path + L"\\a\\b\\c", L"deep", REG_SZ, std::wstring(L"deep") + L'\0');
    SetText(path + L"\\a", L"", REG_EXPAND_SZ, std::wstring(L"%TEMP%") + L'\0');
    const HKEY empty = CreateKey(path + L"\\empty");
    ::RegCloseKey(empty);
    SetValue(path + L"\\" + std::wstring(255, L'k'), L"dword", REG_DWORD, &dword, sizeof dword);
}

// A change an action may make to a tree, after which RestoreKey must give
// the kept tree back.
struct KeyChange {
    const char* name;
    void (*change)(const std::wstring& path);
};

const KeyChange kKeyChanges[] = {
    {"values altered, added and removed",
     [](const std::wstring& p) {
         const DWORD other = 7;
         SetValue(p, L"dword", REG_DWORD, &other, sizeof other);
         SetText(p, L"text", REG_EXPAND_SZ, std::wstring(L"other") + L'\0');
         SetText(p, L"", REG_SZ, std::wstring(L"now set") + L'\0');
         SetText(p, L"added", REG_SZ, std::wstring(L"new") + L'\0');
         SetText(p + L"\\a\\b\\c", L"added deep", REG_SZ, std::wstring(L"new") + L'\0');
         HKEY key = CreateKey(p);
         ::RegDeleteValueW(key, L"multi");
         ::RegDeleteValueW(key, L"no NUL");
         ::RegCloseKey(key);
     }},
    {"subkeys added and deleted",
     [](const std::wstring& p) {
         SetText(p + L"\\added\\deeper", L"x", REG_SZ, std::wstring(L"x") + L'\0');
         DeleteTree(p + L"\\a\\b");
         DeleteTree(p + L"\\empty");
         DeleteTree(p + L"\\" + std::wstring(255, L'k'));
     }},
    {"the whole tree deleted", [](const std::wstring& p) { DeleteTree(p); }},
    {"left as it was", [](const std::wstring&) {}},
};

TEST(KeptKey, RestoreGivesTheDumpedTreeBackAfterEachChange)
{
    for (const KeyChange& change : kKeyChanges) {
        ScratchKey scratch;
        const std::wstring target = scratch.path() + L"\\target";
        WriteTree(target);
        const Dump before = DumpOf(target);
        ASSERT_GT(before.size(), 15u);

        ASSERT_EQ(KeepKey(HKEY_CURRENT_USER, target), Kept::Taken) << change.name;
        EXPECT_EQ(DumpOf(target), before) << change.name << ": the keeping itself";
        change.change(target);
        ASSERT_EQ(RestoreKey(HKEY_CURRENT_USER, target), Restored::Done) << change.name;
        EXPECT_EQ(DumpOf(target), before) << change.name;
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kOwnKey)) << change.name;
    }
}

TEST(KeptKey, SecondKeepFindsTheFirstCopyAndRestoreGivesTheFirstTree)
{
    ScratchKey scratch;
    const std::wstring target = scratch.path() + L"\\target";
    WriteTree(target);
    const Dump first = DumpOf(target);
    ASSERT_EQ(KeepKey(HKEY_CURRENT_USER, target), Kept::Taken);
    kKeyChanges[0].change(target);

    EXPECT_EQ(KeepKey(HKEY_CURRENT_USER, target), Kept::Earlier);
    kKeyChanges[1].change(target);
    ASSERT_EQ(RestoreKey(HKEY_CURRENT_USER, target), Restored::Done);
    EXPECT_EQ(DumpOf(target), first);
}

TEST(KeptKey, RestoreOfATreeWhoseParentsWereMissingDeletesJustTheCreatedPart)
{
    ScratchKey scratch;
    SetText(scratch.path(), L"above", REG_SZ, std::wstring(L"stays") + L'\0');
    SetText(scratch.path() + L"\\sibling", L"x", REG_SZ, std::wstring(L"stays") + L'\0');
    const Dump above = DumpOf(scratch.path());
    const std::wstring target = scratch.path() + L"\\made\\by\\action";

    ASSERT_EQ(KeepKey(HKEY_CURRENT_USER, target), Kept::NoOriginal);
    WriteTree(target); // what the action creates
    EXPECT_EQ(KeepKey(HKEY_CURRENT_USER, target), Kept::Earlier);
    ASSERT_EQ(RestoreKey(HKEY_CURRENT_USER, target), Restored::Done);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, scratch.path() + L"\\made"));
    EXPECT_EQ(DumpOf(scratch.path()), above);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kOwnKey));
}

TEST(KeptKey, RestoreWithoutACopyChangesNothing)
{
    ScratchKey scratch;
    WriteTree(scratch.path());
    const Dump before = DumpOf(scratch.path());
    EXPECT_EQ(RestoreKey(HKEY_CURRENT_USER, scratch.path()), Restored::NoCopy);
    EXPECT_EQ(DumpOf(scratch.path()), before);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kOwnKey));
}

TEST(KeptKey, DiscardRemovesTheCopyAndKeepsTheChange)
{
    ScratchKey scratch;
    const std::wstring target = scratch.path() + L"\\target";
    WriteTree(target);
    ASSERT_EQ(KeepKey(HKEY_CURRENT_USER, target), Kept::Taken);
    ASSERT_TRUE(KeyExists(HKEY_CURRENT_USER, kOwnKey));
    kKeyChanges[1].change(target);
    const Dump changed = DumpOf(target);

    EXPECT_TRUE(DiscardKey(HKEY_CURRENT_USER, target));
    EXPECT_EQ(DumpOf(target), changed);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kOwnKey));
    EXPECT_EQ(RestoreKey(HKEY_CURRENT_USER, target), Restored::NoCopy);
}

// Software\SetupSup goes only when empty: another value there stays after a
// restore and a discard (the Rollback key under it goes).
TEST(KeptKey, AnUnrelatedValueUnderTheOwnKeyStays)
{
    ScratchKey scratch;
    const std::wstring target = scratch.path() + L"\\target";
    WriteTree(target);
    SetText(kOwnKey, L"unrelated", REG_SZ, std::wstring(L"mine") + L'\0');
    const Dump own = DumpOf(kOwnKey);

    ASSERT_EQ(KeepKey(HKEY_CURRENT_USER, target), Kept::Taken);
    ASSERT_EQ(RestoreKey(HKEY_CURRENT_USER, target), Restored::Done);
    EXPECT_EQ(DumpOf(kOwnKey), own) << "after the restore";
    ASSERT_EQ(KeepKey(HKEY_CURRENT_USER, target), Kept::Taken);
    EXPECT_TRUE(DiscardKey(HKEY_CURRENT_USER, target));
    EXPECT_EQ(DumpOf(kOwnKey), own) << "after the discard";
    DeleteTree(kOwnKey);
}

} // namespace
