// The copies a data-changing custom action keeps: see kept_copy.h.
#include "msi/kept_copy.h"

#include "frame/unique_handles.h"

#include <cassert>
#include <vector>

namespace setupsup::msi {

namespace {

// Appended to the file's full path, so the copy lies in the same folder as the file;
// ExpectNoKeptCopies in the test looks for this suffix.
constexpr wchar_t kFileCopySuffix[] = L".setupsup-rollback";
// Each kept tree is one subkey of this key under the same root, named by KeyCopyPath so that the
// whole path is a single key name.
constexpr wchar_t kCopiesKey[] = L"Software\\SetupSup\\Rollback";
constexpr wchar_t kOwnKey[] = L"Software\\SetupSup";
constexpr wchar_t kTreeKey[] = L"Tree";
// A copy key holds either the Tree subkey or this value, never both: KeepKey writes one or the
// other, and RestoreKey chooses by whether this value can be read.
constexpr wchar_t kCreatedValue[] = L"Created";
// The registry's limit on nesting (512 levels): deeper is a loop or damage.
constexpr int kMaxDepth = 512;

// ---- Files ----------------------------------------------------------------

bool ReadAttributes(const std::wstring& path, WIN32_FILE_ATTRIBUTE_DATA* data)
{
    return ::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, data) != 0;
}

// Sets the three times of path through an open for attributes only.
bool SetTimes(const std::wstring& path, const WIN32_FILE_ATTRIBUTE_DATA& times)
{
    // Opened for FILE_WRITE_ATTRIBUTES only and sharing everything, so another open handle does
    // not block it; callers clear a read-only attribute first.
    const unique_hfile file(::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file &&
           ::SetFileTime(file.get(), &times.ftCreationTime, &times.ftLastAccessTime, &times.ftLastWriteTime) != 0;
}

// Deletes path even when it is read-only; true when it is gone.
bool DeleteCopy(const std::wstring& path)
{
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    // Also true when the delete failed because there was nothing to delete, so DiscardFile reports
    // true for a copy that never existed.
    return ::DeleteFileW(path.c_str()) != 0 || ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
}

// ---- Registry trees -------------------------------------------------------

// Copies every value (type and bytes as they are) and subkey of from into to.
bool CopyTree(HKEY from, HKEY to, int depth)
{
    // Bounds the recursion on the source: past 512 levels the copy stops with false and leaves a
    // partial target.
    if (depth > kMaxDepth) {
        return false;
    }
    DWORD subkeys = 0, values = 0, longestSubkey = 0, longestName = 0, longestData = 0;
    if (::RegQueryInfoKeyW(from, nullptr, nullptr, nullptr, &subkeys, &longestSubkey, nullptr, &values, &longestName,
                           &longestData, nullptr, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    // RegQueryInfoKeyW gives lengths without the terminating NUL, so the one buffer serves value
    // and subkey names with room to spare; a longest name of 10 gives 12 units.
    std::vector<wchar_t> name(static_cast<size_t>(longestName > longestSubkey ? longestName : longestSubkey) + 2);
    std::vector<BYTE> data(static_cast<size_t>(longestData) + 2);
    for (DWORD i = 0; i < values; ++i) {
        // The enumeration calls overwrite these sizes with what they returned, so they are reset
        // for each index.
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD dataSize = static_cast<DWORD>(data.size());
        DWORD type = 0;
        // Type and bytes are written exactly as read; a value already in the target is
        // overwritten, and others stay.
        if (::RegEnumValueW(from, i, name.data(), &nameLength, nullptr, &type, data.data(), &dataSize) !=
                ERROR_SUCCESS ||
            ::RegSetValueExW(to, name.data(), 0, type, data.data(), dataSize) != ERROR_SUCCESS) {
            return false;
        }
    }
    for (DWORD i = 0; i < subkeys; ++i) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        if (::RegEnumKeyExW(from, i, name.data(), &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            return false;
        }
        unique_hkey source, target;
        // The target subkey is created or opened, so copying into a non-empty key merges into it.
        if (::RegOpenKeyExW(from, name.data(), 0, KEY_READ, source.put()) != ERROR_SUCCESS ||
            ::RegCreateKeyExW(to, name.data(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, target.put(), nullptr) !=
                ERROR_SUCCESS ||
            !CopyTree(source.get(), target.get(), depth + 1)) {
            return false;
        }
    }
    return true;
}

// Deletes the subkeys of key, and their subkeys, leaving key and its values.
bool DeleteSubkeys(HKEY key, int depth)
{
    if (depth > kMaxDepth) {
        return false;
    }
    // Key names are at most 255 characters, plus the NUL.
    wchar_t name[256];
    for (;;) {
        DWORD length = ARRAYSIZE(name);
        // Always index 0: each deleted child shifts the rest down, so the loop ends at
        // ERROR_NO_MORE_ITEMS.
        const LONG found = ::RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (found == ERROR_NO_MORE_ITEMS) {
            return true;
        }
        unique_hkey child;
        if (found != ERROR_SUCCESS || ::RegOpenKeyExW(key, name, 0, KEY_ALL_ACCESS, child.put()) != ERROR_SUCCESS ||
            !DeleteSubkeys(child.get(), depth + 1)) {
            return false;
        }
        // The child's handle is closed before its key is deleted.
        child.reset();
        if (::RegDeleteKeyW(key, name) != ERROR_SUCCESS) {
            return false;
        }
    }
}

// Deletes the values of key.
bool DeleteValues(HKEY key)
{
    std::vector<wchar_t> name(16384 + 1);
    for (;;) {
        DWORD length = static_cast<DWORD>(name.size());
        // Index 0 again, for the same reason as in DeleteSubkeys; the name buffer fits the
        // 16383-character value-name limit.
        const LONG found = ::RegEnumValueW(key, 0, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (found == ERROR_NO_MORE_ITEMS) {
            return true;
        }
        if (found != ERROR_SUCCESS || ::RegDeleteValueW(key, name.data()) != ERROR_SUCCESS) {
            return false;
        }
    }
}

// Deletes root\path with everything under it; true when it is gone.
bool DeleteTree(HKEY root, const std::wstring& path)
{
    {
        // Scoped so the handle is closed before RegDeleteKeyW, which only deletes a key that has
        // no subkeys.
        unique_hkey key;
        const LONG opened = ::RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS, key.put());
        // An absent key counts as deleted.
        if (opened == ERROR_FILE_NOT_FOUND) {
            return true;
        }
        if (opened != ERROR_SUCCESS || !DeleteSubkeys(key.get(), 0)) {
            return false;
        }
    }
    return ::RegDeleteKeyW(root, path.c_str()) == ERROR_SUCCESS;
}

// Deletes root\path when it holds neither values nor subkeys.
void DeleteIfEmpty(HKEY root, const wchar_t* path)
{
    unique_hkey key;
    if (::RegOpenKeyExW(root, path, 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
        return;
    }
    // Preset to 1 so that a failed query keeps the key.
    DWORD subkeys = 1, values = 1;
    if (::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                           nullptr, nullptr) == ERROR_SUCCESS &&
        subkeys == 0 && values == 0) {
        key.reset();
        ::RegDeleteKeyW(root, path);
    }
}

// The first key of path (a prefix ending before a '\' or at the end) that
// root does not have; empty when the whole path exists. Failure to open a
// key for another reason than its absence counts as existing.
std::wstring FirstMissing(HKEY root, const std::wstring& path)
{
    // Walks the prefixes: for "A\B\C" where only A exists, it tries "A" (end 1), then "A\B" (end
    // 3), and returns "A\B".
    size_t end = 0;
    while (end < path.size()) {
        end = path.find(L'\\', end + 1);
        if (end == std::wstring::npos) {
            end = path.size();
        }
        const std::wstring prefix = path.substr(0, end);
        unique_hkey key;
        if (::RegOpenKeyExW(root, prefix.c_str(), 0, KEY_READ, key.put()) == ERROR_FILE_NOT_FOUND) {
            return prefix;
        }
    }
    return std::wstring();
}

// Reads the REG_SZ value name of key; false when there is none.
bool ReadText(HKEY key, const wchar_t* name, std::wstring* text)
{
    DWORD type = 0, size = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) {
        return false;
    }
    // size is in bytes; one extra zeroed unit ends the text even when the stored string has no
    // NUL.
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS) {
        return false;
    }
    text->assign(data.data());
    return true;
}

// Puts the tree of copy\Tree back at root\path: the key emptied, the copy's
// values and subkeys written into it.
bool PutTreeBack(HKEY root, const std::wstring& path, HKEY copy)
{
    unique_hkey tree, target;
    if (::RegOpenKeyExW(copy, kTreeKey, 0, KEY_READ, tree.put()) != ERROR_SUCCESS ||
        ::RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, target.put(), nullptr) !=
            ERROR_SUCCESS) {
        return false;
    }
    // The target is emptied before the copy is written, so nothing the change added survives next
    // to the restored tree.
    return DeleteSubkeys(target.get(), 0) && DeleteValues(target.get()) && CopyTree(tree.get(), target.get(), 0);
}

void DeleteCopyKey(HKEY root, const std::wstring& path)
{
    // The Rollback and SetupSup keys are removed only once empty, so copies of other trees keep
    // them.
    DeleteTree(root, std::wstring(kCopiesKey) + L"\\" + KeyCopyPath(path));
    DeleteIfEmpty(root, kCopiesKey);
    DeleteIfEmpty(root, kOwnKey);
}

} // namespace

std::wstring FileCopyPath(const std::wstring& file) { return file + kFileCopySuffix; }

Kept KeepFile(const std::wstring& file)
{
    const std::wstring copy = FileCopyPath(file);
    WIN32_FILE_ATTRIBUTE_DATA original{}, ignored{};
    // Any existing copy wins, so the state from before the install's first change is the one kept.
    if (ReadAttributes(copy, &ignored)) {
        return Kept::Earlier;
    }
    if (!ReadAttributes(file, &original)) {
        const DWORD error = ::GetLastError();
        // Only a missing file or folder means there is nothing to keep; any other read error
        // counts as Failed.
        return (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? Kept::NoOriginal : Kept::Failed;
    }
    // A directory is refused; with TRUE, CopyFileW fails rather than overwrite a copy that
    // appeared in the meantime.
    if ((original.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        ::CopyFileW(file.c_str(), copy.c_str(), TRUE) == 0) {
        return Kept::Failed;
    }
    // The copy bears the file's times; the file gets back the last-access
    // time its reading moved.
    const DWORD copyAttributes = ::GetFileAttributesW(copy.c_str());
    ::SetFileAttributesW(copy.c_str(), FILE_ATTRIBUTE_NORMAL);
    // The copy's attributes (a read-only one included) are cleared so its times can be set, then
    // put back.
    const bool timed = SetTimes(copy, original);
    ::SetFileAttributesW(copy.c_str(), copyAttributes);
    // The result is ignored: the file's content is unchanged either way.
    SetTimes(file, original);
    if (!timed) {
        // A copy without the file's times is removed, so a later action does not take it as
        // Earlier.
        DeleteCopy(copy);
        return Kept::Failed;
    }
    return Kept::Taken;
}

Restored RestoreFile(const std::wstring& file)
{
    const std::wstring copy = FileCopyPath(file);
    WIN32_FILE_ATTRIBUTE_DATA kept{};
    if (!ReadAttributes(copy, &kept)) {
        return Restored::NoCopy;
    }
    ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (::CopyFileW(copy.c_str(), file.c_str(), FALSE) == 0) {
        return Restored::Failed;
    }
    ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    const bool timed = SetTimes(file, kept);
    ::SetFileAttributesW(file.c_str(), kept.dwFileAttributes);
    // The copy stays, so a later restore can try again.
    if (!timed) {
        return Restored::Failed;
    }
    DeleteCopy(copy);
    return Restored::Done;
}

bool DiscardFile(const std::wstring& file) { return DeleteCopy(FileCopyPath(file)); }

// Swaps every backslash for '/', which key names may hold: "Software\ZorbSample" becomes the
// single name "Software/ZorbSample".
std::wstring KeyCopyPath(const std::wstring& path)
{
    std::wstring name = path;
    for (wchar_t& unit : name) {
        if (unit == L'\\') {
            unit = L'/';
        }
    }
    return name;
}

Kept KeepKey(HKEY root, const std::wstring& path)
{
    const std::wstring copyPath = std::wstring(kCopiesKey) + L"\\" + KeyCopyPath(path);
    {
        unique_hkey earlier;
        if (::RegOpenKeyExW(root, copyPath.c_str(), 0, KEY_READ, earlier.put()) == ERROR_SUCCESS) {
            return Kept::Earlier;
        }
    }
    // Checked before the copy key is created, because creating it can create keys on path when
    // path is a prefix of the Rollback key's path.
    const std::wstring missing = FirstMissing(root, path);
    unique_hkey copy;
    if (::RegCreateKeyExW(root, copyPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, copy.put(), nullptr) !=
        ERROR_SUCCESS) {
        return Kept::Failed;
    }
    bool kept = false;
    if (!missing.empty()) {
        kept = ::RegSetValueExW(copy.get(), kCreatedValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(missing.c_str()),
                                static_cast<DWORD>((missing.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    } else {
        unique_hkey source, tree;
        kept = ::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, source.put()) == ERROR_SUCCESS &&
               ::RegCreateKeyExW(copy.get(), kTreeKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, tree.put(), nullptr) ==
                   ERROR_SUCCESS &&
               CopyTree(source.get(), tree.get(), 0);
    }
    // A partial copy is removed so it is not later taken as Earlier.
    if (!kept) {
        copy.reset();
        DeleteCopyKey(root, path);
        return Kept::Failed;
    }
    return missing.empty() ? Kept::Taken : Kept::NoOriginal;
}

Restored RestoreKey(HKEY root, const std::wstring& path)
{
    const std::wstring copyPath = std::wstring(kCopiesKey) + L"\\" + KeyCopyPath(path);
    unique_hkey copy;
    if (::RegOpenKeyExW(root, copyPath.c_str(), 0, KEY_READ, copy.put()) != ERROR_SUCCESS) {
        return Restored::NoCopy;
    }
    std::wstring created;
    // With "Created" set, the tree did not exist before, so the key the change created is deleted;
    // otherwise the kept tree is written back.
    const bool put =
        ReadText(copy.get(), kCreatedValue, &created) ? DeleteTree(root, created) : PutTreeBack(root, path, copy.get());
    if (!put) {
        return Restored::Failed;
    }
    // The copy's handle is closed before its key is deleted.
    copy.reset();
    DeleteCopyKey(root, path);
    return Restored::Done;
}

bool DiscardKey(HKEY root, const std::wstring& path)
{
    // The result is whether the copy key is absent afterwards, so a path that never had a copy
    // also gives true.
    DeleteCopyKey(root, path);
    unique_hkey left;
    return ::RegOpenKeyExW(root, (std::wstring(kCopiesKey) + L"\\" + KeyCopyPath(path)).c_str(), 0, KEY_READ,
                           left.put()) == ERROR_FILE_NOT_FOUND;
}

} // namespace setupsup::msi
