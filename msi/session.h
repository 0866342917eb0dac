// One custom action's view of its Windows Installer session: its
// argument text, the properties it sets and the lines it writes to the log.
#pragma once

#include <windows.h>
#include <msiquery.h>

#include <string>
#include <string_view>

namespace setupsup::msi {

class Session {
public:
    // entry: the entry point's name, which starts every log line and names
    // the property an immediate action reads its data from.
    Session(MSIHANDLE install, const wchar_t* entry) : install_(install), entry_(entry) {}

    const wchar_t* entry() const { return entry_; }

    // True while the installer runs the script: a deferred, rollback or
    // commit action, which has only CustomActionData and sets no property.
    bool Deferred() const;

    // The action's argument text: CustomActionData in the script, else the
    // property named as the entry point. False when it cannot be read.
    bool ReadData(std::wstring* data) const;

    // Writes name = value; false (logged) when the installer refuses it.
    bool SetProperty(std::wstring_view name, std::wstring_view value) const;

    // Writes "SetupSup: <entry>: <text>" to the log as an information message.
    void Log(std::wstring_view text) const;

private:
    bool ReadProperty(const wchar_t* name, std::wstring* value) const;

    MSIHANDLE install_;
    const wchar_t* entry_;
};

} // namespace setupsup::msi
