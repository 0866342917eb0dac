// A custom action's session: see session.h.
#include "msi/session.h"

#include <utility>

namespace setupsup::msi {

namespace {

// A record handle, closed on every path.
class Record {
public:
    explicit Record(unsigned fields) : handle_(::MsiCreateRecord(fields)) {}
    ~Record()
    {
        if (handle_ != 0) {
            ::MsiCloseHandle(handle_);
        }
    }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    MSIHANDLE get() const { return handle_; }

private:
    MSIHANDLE handle_;
};

} // namespace

bool Session::Deferred() const
{
    return ::MsiGetMode(install_, MSIRUNMODE_SCHEDULED) || ::MsiGetMode(install_, MSIRUNMODE_ROLLBACK) ||
           ::MsiGetMode(install_, MSIRUNMODE_COMMIT);
}

bool Session::ReadProperty(const wchar_t* name, std::wstring* value) const
{
    // ERROR_MORE_DATA gives the length without the NUL; the value may grow
    // between two calls (another thread of the action): asked again then.
    std::wstring buffer(256, L'\0');
    for (int tries = 0; tries < 4; ++tries) {
        DWORD length = static_cast<DWORD>(buffer.size());
        const UINT got = ::MsiGetPropertyW(install_, name, buffer.data(), &length);
        if (got == ERROR_SUCCESS) {
            buffer.resize(length);
            *value = std::move(buffer);
            return true;
        }
        if (got != ERROR_MORE_DATA) {
            break;
        }
        buffer.assign(static_cast<size_t>(length) + 1, L'\0');
    }
    value->clear();
    return false;
}

bool Session::ReadData(std::wstring* data) const
{
    if (Deferred()) {
        return ReadProperty(L"CustomActionData", data);
    }
    return ReadProperty(entry_, data);
}

bool Session::SetProperty(std::wstring_view name, std::wstring_view value) const
{
    const std::wstring n(name);
    const std::wstring v(value);
    const UINT set = ::MsiSetPropertyW(install_, n.c_str(), v.c_str());
    if (set != ERROR_SUCCESS) {
        Log(L"could not set the property " + n + L" (error " + std::to_wstring(set) + L")");
        return false;
    }
    Log(L"set " + n + L" = " + v);
    return true;
}

void Session::Log(std::wstring_view text) const
{
    // Field 0 is a template the installer formats ("[x]" would be read as a
    // property): the line goes in field 1, which "[1]" takes as it is.
    const Record record(1);
    if (record.get() == 0) {
        return;
    }
    const std::wstring line = L"SetupSup: " + std::wstring(entry_) + L": " + std::wstring(text);
    ::MsiRecordSetStringW(record.get(), 0, L"[1]");
    ::MsiRecordSetStringW(record.get(), 1, line.c_str());
    ::MsiProcessMessage(install_, INSTALLMESSAGE_INFO, record.get());
}

} // namespace setupsup::msi
