// The library's routines as Windows Installer custom actions (entry points
// of setupsup-msi.dll). Each entry point is one line: the table entry of
// its export and its phase. Run reads the action's argument text, binds it
// to the export's parameters, keeps a copy of what the export will change
// (data-changing actions), calls the export, logs every step and answers
// the installer; the rollback and commit twins restore or drop the copy.
// Nothing thrown leaves an entry point: a failure to allocate is a logged
// ERROR_INSTALL_FAILURE.
#include "msi/actions.h"

#include "msi/action_data.h"
#include "msi/kept_copy.h"
#include "msi/session.h"
#include "setupsup.h"

#include <array>
#include <cassert>
#include <span>
#include <string>

namespace setupsup::msi {

namespace {

using action_data::Fault;
using action_data::Kind;
using action_data::Parameter;
using Values = std::vector<action_data::Value<wchar_t>>;

// The optional names of every action that can run immediately: the
// properties that receive the export's result and its text output.
constexpr std::string_view kResultName = "result";
// IndexOf compares names exactly, so a table's optional parameters must be spelled as these
// constants are.
constexpr std::string_view kOutputName = "output";

// ---- What each export's results mean, for the log -------------------------

std::wstring CbfMeaning(int result)
{
    // The text is only for the log. Codes this switch does not know are logged as "unknown
    // result", and both proc-map codes share one text.
    switch (result) {
        case SETUPSUP_CBF_OK:
            return L"done";
        case SETUPSUP_CBF_TARGET_LOCKED:
            return L"the target cannot be opened exclusively; untouched";
        case SETUPSUP_CBF_NO_MEMORY:
            return L"no memory";
        case SETUPSUP_CBF_BAD_FILE:
            return L"a file is missing, not a CBF file, or its times cannot be read or set";
        case SETUPSUP_CBF_SEEK_FAILED:
            return L"a seek failed";
        case SETUPSUP_CBF_TELL_FAILED:
            return L"a position could not be read";
        case SETUPSUP_CBF_SHORT_READ:
            return L"a source block could not be read whole";
        case SETUPSUP_CBF_SHORT_WRITE:
            return L"a block could not be written whole";
        case SETUPSUP_CBF_MAP_NOT_WRITTEN:
        case SETUPSUP_CBF_TRUNCATED_MAP_NOT_WRITTEN:
            return L"the proc map could not be written";
        case SETUPSUP_CBF_NOT_CUT:
            return L"the file could not be shortened";
        default:
            return L"unknown result";
    }
}

std::wstring FileMeaning(int result)
{
    // Maps the file exports' codes to log text; any other code is logged as "unknown result".
    switch (result) {
        case SETUPSUP_FILE_OK:
            return L"done";
        case SETUPSUP_FILE_NOT_OPENED:
            return L"a file or its times could not be opened or read";
        case SETUPSUP_FILE_TARGET_NOT_OPENED:
            return L"the target cannot be opened exclusively";
        case SETUPSUP_FILE_TIMES_UNREADABLE:
            return L"the source's times cannot be read";
        case SETUPSUP_FILE_TIMES_NOT_SET:
            return L"the target's times cannot be set";
        case SETUPSUP_FILE_SHORT_WRITE:
            return L"a write to the target failed";
        case SETUPSUP_FILE_SEEK_FAILED:
            return L"the seek to the target's end failed";
        case SETUPSUP_FILE_PIECE_UNREADABLE:
            return L"the piece could not be read whole";
        default:
            return L"unknown result";
    }
}

std::wstring Win32Meaning(int result)
{
    // Any value other than ERROR_SUCCESS is logged as its Win32 error number.
    return result == ERROR_SUCCESS ? std::wstring(L"done") : L"Win32 error " + std::to_wstring(result);
}

std::wstring ProcessMeaning(int result)
{
    // Only these negative codes have names; any other value, 0 included, is logged as a count of
    // processes.
    switch (result) {
        case SETUPSUP_PROCESS_BAD_NAME:
            return L"a null, empty or relative image or path";
        case SETUPSUP_PROCESS_BAD_SCOPE:
            return L"a scope other than 0, 1, 2";
        case SETUPSUP_PROCESS_NOT_LISTED:
            return L"the process list could not be had";
        case SETUPSUP_PROCESS_BAD_BUFFER:
            return L"no buffer";
        default:
            return std::to_wstring(result) + L" process(es)";
    }
}

// The number is logged as a count without being checked.
std::wstring CountMeaning(int result) { return std::to_wstring(result) + L" application key(s) reset"; }
// Only 1 reads as yes; any other value, a negative code included, reads as no.
std::wstring YesNoMeaning(int result) { return result == 1 ? L"yes" : L"no"; }

std::wstring LanguageMeaning(int result)
{
    // Every result other than SETUPSUP_LANGUAGE_OK gets the same text.
    return result == SETUPSUP_LANGUAGE_OK ? L"found" : L"no version resource or translation";
}

// Logs "<export> returned <result> (<meaning>)" and gives result back.
int Called(const Session& session, const wchar_t* exportName, int result, std::wstring (*meaning)(int))
{
    // Example log line: "CountProcesses returned 2 (2 process(es))". Returning the result lets
    // each Call wrap an export call in one expression.
    session.Log(std::wstring(exportName) + L" returned " + std::to_wstring(result) + L" (" + meaning(result) + L")");
    return result;
}

// ---- The calls --------------------------------------------------------------

const wchar_t* Text(const Values& values, size_t index) { return values[index].text.c_str(); }
// For a Text parameter, or an absent optional one, this is 0.
DWORD Number(const Values& values, size_t index) { return values[index].number; }

HKEY Root(const Values& values, size_t index)
{
    // The order follows the numbers kRootWords gives (HKCR 0 to HKU 3); changing either order
    // needs the other changed too.
    static const std::array<HKEY, 4> kRoots = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS};
    // Bind accepts only 0 to 3 for a Root value, and every Root parameter in these tables is
    // required, so the index is in range.
    assert(values[index].number < kRoots.size());
    return kRoots[values[index].number];
}

// Each Call reads its values by index, so a table's order is its export's argument order. Because
// the names end in "Path", the data may also say "source" and "target".
constexpr Parameter kSourceTarget[] = {{"sourcePath", Kind::Text, true}, {"targetPath", Kind::Text, true}};
constexpr Parameter kTarget[] = {{"targetPath", Kind::Text, true}};
constexpr Parameter kUnsplit[] = {{"targetPath", Kind::Text, true}, {"piecePath", Kind::Text, true}};
// Indexes 0 to 3 feed CopyKeyW as (root, path, root, path). kCopyKey also points at 2 and 3 for
// the tree it keeps.
constexpr Parameter kCopyKeyParameters[] = {{"sourceRoot", Kind::Root, true},
                                            {"sourcePath", Kind::Text, true},
                                            {"targetRoot", Kind::Root, true},
                                            {"targetPath", Kind::Text, true}};
// "start" also names this parameter.
constexpr Parameter kStart[] = {{"startPath", Kind::Text, true}};
// Indexes: image 0, scope 1, timeoutMs 2, terminate 3, result 4; CallCloseProcesses reads 0 to 3.
constexpr Parameter kClose[] = {{"image", Kind::Text, true},
                                {"scope", Kind::Scope, true},
                                {"timeoutMs", Kind::Number, true},
                                {"terminate", Kind::Flag, false},
                                {kResultName, Kind::Text, false}};
constexpr Parameter kWait[] = {{"image", Kind::Text, true},
                               {"scope", Kind::Scope, true},
                               {"timeoutMs", Kind::Number, true},
                               {kResultName, Kind::Text, false}};
// Actions that take no input still accept result=, the property name for their answer.
constexpr Parameter kNone[] = {{kResultName, Kind::Text, false}};
constexpr Parameter kExeName[] = {{"exeName", Kind::Text, true}, {kResultName, Kind::Text, false}};
constexpr Parameter kCount[] = {
    {"image", Kind::Text, true}, {"scope", Kind::Scope, true}, {kResultName, Kind::Text, false}};
// path is index 0 for both calls that use this table; result and output only rename the properties
// Act sets.
constexpr Parameter kPathOutput[] = {
    {"path", Kind::Text, true}, {kResultName, Kind::Text, false}, {kOutputName, Kind::Text, false}};

// The data-changing calls ignore the output pointer: they have no text output.
int CallMergeCbf(const Session& s, const Values& v, std::wstring*)
{
    return Called(s, L"MergeCbf", MergeCbfW(Text(v, 0), Text(v, 1)), CbfMeaning);
}
int CallPruneCbf(const Session& s, const Values& v, std::wstring*)
{
    return Called(s, L"PruneCbf", PruneCbfW(Text(v, 0), Text(v, 1)), CbfMeaning);
}
int CallTruncateCbf(const Session& s, const Values& v, std::wstring*)
{
    return Called(s, L"TruncateCbf", TruncateCbfW(Text(v, 0)), CbfMeaning);
}
int CallUnsplitFile(const Session& s, const Values& v, std::wstring*)
{
    return Called(s, L"UnsplitFile", UnsplitFileW(Text(v, 0), Text(v, 1)), FileMeaning);
}
int CallMatchFileDate(const Session& s, const Values& v, std::wstring*)
{
    return Called(s, L"MatchFileDate", MatchFileDateW(Text(v, 0), Text(v, 1)), FileMeaning);
}
int CallCopyKey(const Session& s, const Values& v, std::wstring*)
{
    return Called(s, L"CopyKey", CopyKeyW(Root(v, 0), Text(v, 1), Root(v, 2), Text(v, 3)), Win32Meaning);
}
int CallUnregisterZORBApps(const Session& s, const Values& v, std::wstring*)
{
    return Called(s, L"UnregisterZORBApps", UnregisterZORBAppsW(Text(v, 0)), CountMeaning);
}

// CloseProcesses, then TerminateProcesses for what still runs when the data
// asks for it (terminate=1), with the same timeout.
int CallCloseProcesses(const Session& s, const Values& v, std::wstring*)
{
    // The CloseProcesses result is logged even when TerminateProcesses follows.
    const int left =
        Called(s, L"CloseProcesses", CloseProcessesW(Text(v, 0), Number(v, 1), Number(v, 2)), ProcessMeaning);
    // A negative code or 0 ends here. terminate is optional, and an absent value stays 0, so
    // termination runs only for "1", "yes" or "true".
    if (left <= 0 || Number(v, 3) == 0) {
        return left;
    }
    // The TerminateProcesses result replaces the CloseProcesses one as the action's result.
    return Called(s, L"TerminateProcesses", TerminateProcessesW(Text(v, 0), Number(v, 1), Number(v, 2)),
                  ProcessMeaning);
}
int CallWaitForProcesses(const Session& s, const Values& v, std::wstring*)
{
    return Called(s, L"WaitForProcesses", WaitForProcessesW(Text(v, 0), Number(v, 1), Number(v, 2)), ProcessMeaning);
}
// kNone has only the result name, so no value is read.
int CallIsZORBRunning(const Session& s, const Values&, std::wstring*)
{
    return Called(s, L"IsZORBRunning", IsZORBRunning(), YesNoMeaning);
}
int CallIsZORBAppRunning(const Session& s, const Values& v, std::wstring*)
{
    return Called(s, L"IsZORBAppRunning", IsZORBAppRunningW(Text(v, 0)), YesNoMeaning);
}
int CallCountProcesses(const Session& s, const Values& v, std::wstring*)
{
    return Called(s, L"CountProcesses", CountProcessesW(Text(v, 0), Number(v, 1)), ProcessMeaning);
}
int CallIsRebootPending(const Session& s, const Values&, std::wstring*)
{
    return Called(s, L"IsRebootPending", IsRebootPending(), YesNoMeaning);
}

// Counts the CR LF-ended lines of text.
size_t Lines(const std::wstring& text)
{
    size_t lines = 0;
    // The search goes on from at + 2, so "\r\n\r\n" counts 2. A last line without CR LF is not
    // counted.
    for (size_t at = text.find(L"\r\n"); at != std::wstring::npos; at = text.find(L"\r\n", at + 2)) {
        ++lines;
    }
    return lines;
}

// FindFileUsers into a buffer grown until every user's line fits (at most
// 1 Mi characters: the list is cut there, as the export cuts it).
int CallFindFileUsers(const Session& s, const Values& v, std::wstring* output)
{
    // 1 << 20 is 1048576 characters.
    constexpr DWORD kMostRoom = 1u << 20;
    int users = 0;
    // room runs 4096, 16384, 65536, 262144, 1048576, and the loop stops at the last, so the DWORD
    // product never overflows.
    for (DWORD room = 4096;; room *= 4) {
        std::wstring buffer(room, L'\0');
        users = FindFileUsersW(Text(v, 0), buffer.data(), room);
        // c_str stops at the first NUL, so the unused zero tail of the buffer is not copied.
        output->assign(buffer.c_str());
        // A cut list shows fewer lines than users, which asks for a bigger buffer. A count of 0 or
        // a negative code stops at once.
        if (users <= 0 || Lines(*output) >= static_cast<size_t>(users) || room >= kMostRoom) {
            break;
        }
    }
    return Called(s, L"FindFileUsers", users, ProcessMeaning);
}

int CallGetFileLanguage(const Session& s, const Values& v, std::wstring* output)
{
    int low = 0, high = 0;
    // The name starts empty, so the output property gets empty text unless the export writes a
    // name.
    wchar_t name[SETUPSUP_LANGUAGE_NAME_SIZE] = L"";
    const int result = GetFileLanguageW(Text(v, 0), &low, &high, name);
    output->assign(name);
    s.Log(L"language bytes " + std::to_wstring(low) + L", " + std::to_wstring(high) + L": " + *output);
    // The language bytes are logged first, so they appear in the log even when the result is not
    // SETUPSUP_LANGUAGE_OK.
    return Called(s, L"GetFileLanguage", result, LanguageMeaning);
}

// ---- The table ----------------------------------------------------------------

// What an export's action changes: its twins keep and restore it.
enum class Changes {
    // Such an action has only an Action entry point, and Keep returns at once for it.
    Nothing, // no rollback or commit twin
    File,    // the file named by parameter `target`
    Key,     // the tree named by parameters `root` (or HKCU) and `target`
};

// Whether a result lets the install go on.
bool IsZero(int result) { return result == 0; }
// Used where the result is a count and only negative codes fail.
bool NotNegative(int result) { return result >= 0; }
// Used by queries: their answer goes to the result property, and no value stops the install.
bool Always(int) { return true; }

// The whole description of one export's custom actions. Run and the phases read only this and the
// bound values.
struct Action {
    const wchar_t* name; // the export; the entry points add "Action", "Rollback", "Commit"
    std::span<const Parameter> parameters;
    int (*call)(const Session&, const Values&, std::wstring* output);
    bool (*succeeded)(int result);
    Changes changes;
    // values[target] is read by Keep, RollBack and Commit; for Changes::Nothing it stays 0.
    size_t target;  // the changed file's or key's path parameter
    size_t root;    // Key: the root parameter, or kNoRoot for HKEY_CURRENT_USER
    bool immediate; // may set properties (run outside the script)
};
// SIZE_MAX is never a parameter index, so it can mark the missing root.
constexpr size_t kNoRoot = SIZE_MAX;

// Target 1 is targetPath in kSourceTarget: the copy is kept of the file written, not of the
// source.
constexpr Action kMergeCbf = {L"MergeCbf", kSourceTarget, CallMergeCbf, IsZero, Changes::File, 1, kNoRoot, false};
constexpr Action kPruneCbf = {L"PruneCbf", kSourceTarget, CallPruneCbf, IsZero, Changes::File, 1, kNoRoot, false};
constexpr Action kTruncateCbf = {L"TruncateCbf", kTarget, CallTruncateCbf, IsZero, Changes::File, 0, kNoRoot, false};
constexpr Action kUnsplitFile = {L"UnsplitFile", kUnsplit, CallUnsplitFile, IsZero, Changes::File, 0, kNoRoot, false};
constexpr Action kMatchFileDate = {L"MatchFileDate", kSourceTarget, CallMatchFileDate, IsZero, Changes::File, 1,
                                   kNoRoot,          false};
// Target 3 and root 2 are targetPath and targetRoot, so the tree kept and put back is the
// destination tree.
constexpr Action kCopyKey = {L"CopyKey", kCopyKeyParameters, CallCopyKey, IsZero, Changes::Key, 3, 2, false};
// kNoRoot means the tree under HKEY_CURRENT_USER at startPath. NotNegative lets any count pass.
constexpr Action kUnregisterZORBApps = {
    L"UnregisterZORBApps", kStart, CallUnregisterZORBApps, NotNegative, Changes::Key, 0, kNoRoot, false};
// Immediate actions with Changes::Nothing have no Rollback or Commit entry points.
constexpr Action kCloseProcesses = {L"CloseProcesses", kClose, CallCloseProcesses, IsZero, Changes::Nothing, 0,
                                    kNoRoot,           true};
constexpr Action kWaitForProcesses = {
    L"WaitForProcesses", kWait, CallWaitForProcesses, IsZero, Changes::Nothing, 0, kNoRoot, true};
// Always: the yes or no answer is only stored in the result property.
constexpr Action kIsZORBRunning = {L"IsZORBRunning", kNone, CallIsZORBRunning, Always,
                                   Changes::Nothing, 0,     kNoRoot,           true};
constexpr Action kIsZORBAppRunning = {
    L"IsZORBAppRunning", kExeName, CallIsZORBAppRunning, Always, Changes::Nothing, 0, kNoRoot, true};
constexpr Action kCountProcesses = {L"CountProcesses", kCount, CallCountProcesses, Always, Changes::Nothing, 0,
                                    kNoRoot,           true};
constexpr Action kFindFileUsers = {L"FindFileUsers", kPathOutput, CallFindFileUsers, Always,
                                   Changes::Nothing, 0,           kNoRoot,           true};
constexpr Action kGetFileLanguage = {
    L"GetFileLanguage", kPathOutput, CallGetFileLanguage, Always, Changes::Nothing, 0, kNoRoot, true};
constexpr Action kIsRebootPending = {
    L"IsRebootPending", kNone, CallIsRebootPending, Always, Changes::Nothing, 0, kNoRoot, true};

// ---- The run ------------------------------------------------------------------

enum class Phase { Action, Rollback, Commit };

// The suffix completes the entry point's name, e.g. "MergeCbfRollback", which also begins the
// default property names.
const wchar_t* Suffix(Phase phase)
{
    switch (phase) {
        case Phase::Action:
            return L"Action";
        case Phase::Rollback:
            return L"Rollback";
        case Phase::Commit:
            return L"Commit";
    }
    // Reached only for a Phase value outside the enumerators.
    return L"";
}

std::wstring Describe(const action_data::Refusal<wchar_t>& refusal)
{
    // Example: BadValue with name "scope" and value "x" gives "\"x\" is not a value of \"scope\"".
    switch (refusal.fault) {
        case Fault::None:
            return L"";
        case Fault::NoEquals:
            return L"no '=' in \"" + refusal.name + L"\"";
        case Fault::EmptyName:
            return L"no name before '=' in \"" + refusal.name + L"\"";
        case Fault::UnknownName:
            return L"unknown name \"" + refusal.name + L"\"";
        case Fault::Repeated:
            return L"\"" + refusal.name + L"\" given twice";
        case Fault::Missing:
            return L"\"" + refusal.name + L"\" missing or empty";
        case Fault::BadValue:
            return L"\"" + refusal.value + L"\" is not a value of \"" + refusal.name + L"\"";
    }
    return L"";
}

// The index of the parameter named name in action's list, or SIZE_MAX.
size_t IndexOf(const Action& action, std::string_view name)
{
    for (size_t i = 0; i < action.parameters.size(); ++i) {
        // This is an exact, case-sensitive compare against the table's own spelling. Bind's looser
        // matching is not needed, because the callers pass the constants above.
        if (action.parameters[i].name == name) {
            return i;
        }
    }
    // The result when the action's table lacks that name, as for output everywhere but
    // kPathOutput.
    return SIZE_MAX;
}

// The property named by the parameter `name` when the data gave it, else
// "<entry point><suffix>".
std::wstring PropertyName(const Session& session, const Action& action, const Values& values, std::string_view name,
                          const wchar_t* suffix)
{
    const size_t index = IndexOf(action, name);
    // SIZE_MAX fails the size test, so a missing parameter needs no check of its own. present is
    // false for "result=", which falls back to the default.
    if (index < values.size() && values[index].present) {
        return values[index].text;
    }
    // Example: "CountProcessesAction_RESULT".
    return std::wstring(session.entry()) + suffix;
}

// Sets the result property of an immediate action (a deferred one has no
// properties to set).
bool StoreResult(const Session& session, const Action& action, const Values& values, int result)
{
    // A deferred run reports success here, so an unset property never fails it.
    if (!action.immediate || session.Deferred()) {
        return true;
    }
    return session.SetProperty(PropertyName(session, action, values, kResultName, L"_RESULT"), std::to_wstring(result));
}

// The answer to data that could not be read or bound: logged; an immediate
// action's result property (the one the data names with result=, if any
// pair does, else the default) gets SETUPSUP_MSI_BAD_DATA and the install
// goes on, a deferred action fails it.
UINT Refused(const Session& session, const Action& action, const std::wstring& data, const std::wstring& why)
{
    session.Log(L"refused: " + why + L"; nothing changed");
    // A deferred action has no properties to set, so refusal always fails it.
    if (!action.immediate || session.Deferred()) {
        return ERROR_INSTALL_FAILURE;
    }
    std::wstring property;
    // Bind failed, so values cannot be used. FindValue still finds result= however the rest of the
    // data reads; an empty value falls back to the default name.
    if (!action_data::FindValue(std::wstring_view(data), kResultName, &property) || property.empty()) {
        property = std::wstring(session.entry()) + L"_RESULT";
    }
    // The bad-data code in the property lets the install go on; only a failed SetProperty fails
    // it.
    return session.SetProperty(property, std::to_wstring(SETUPSUP_MSI_BAD_DATA)) ? ERROR_SUCCESS
                                                                                 : ERROR_INSTALL_FAILURE;
}

HKEY KeyRoot(const Action& action, const Values& values)
{
    // The root parameter's value 0 to 3 picks the hive through Root.
    return action.root == kNoRoot ? HKEY_CURRENT_USER : Root(values, action.root);
}

// Keeps a copy of what the action changes; false when none could be made.
bool Keep(const Session& session, const Action& action, const Values& values)
{
    // Every table has at least one parameter, so values[target] exists even for Changes::Nothing,
    // before the return below.
    const std::wstring& target = values[action.target].text;
    Kept kept = Kept::NoOriginal;
    std::wstring copy;
    if (action.changes == Changes::File) {
        kept = KeepFile(target);
        copy = FileCopyPath(target);
    } else if (action.changes == Changes::Key) {
        kept = KeepKey(KeyRoot(action, values), target);
        // KeepKey is not given this string; it is built only for the log line.
        copy = L"Software\\SetupSup\\Rollback\\" + KeyCopyPath(target);
    } else {
        return true;
    }
    // Taken, Earlier and NoOriginal all let the export run. Only Failed stops it, before anything
    // is changed.
    switch (kept) {
        case Kept::Taken:
            session.Log(L"kept a copy of " + target + L" as " + copy);
            return true;
        case Kept::Earlier:
            session.Log(L"an earlier action's copy of " + target + L" stays");
            return true;
        case Kept::NoOriginal:
            session.Log(target + L" does not exist: its rollback removes what the action creates");
            return true;
        case Kept::Failed:
            session.Log(L"no copy of " + target + L" could be kept (error " + std::to_wstring(::GetLastError()) +
                        L"); nothing changed");
            return false;
    }
    return false;
}

UINT Act(const Session& session, const Action& action, const Values& values)
{
    // Tested before Keep, so a refused immediate run copies nothing.
    if (!session.Deferred() && action.changes != Changes::Nothing) {
        session.Log(L"runs only as a deferred action (a rollback needs the install script); nothing changed");
        return ERROR_INSTALL_FAILURE;
    }
    if (!Keep(session, action, values)) {
        return ERROR_INSTALL_FAILURE;
    }
    std::wstring output;
    // The call comes after Keep, so the rollback twin has a copy, or knows there was no original,
    // before anything changes.
    const int result = action.call(session, values, &output);
    // The result is stored before success is judged, so even a failing result is left in the
    // property.
    bool stored = StoreResult(session, action, values, result);
    // Output is set only when the table has an output parameter and the run is immediate. It is
    // skipped once storing the result has failed.
    if (stored && IndexOf(action, kOutputName) != SIZE_MAX && !session.Deferred()) {
        stored = session.SetProperty(PropertyName(session, action, values, kOutputName, L"_OUTPUT"), output);
    }
    // A failing result returns ERROR_INSTALL_FAILURE however the properties went.
    if (!action.succeeded(result)) {
        session.Log(L"failed: the install cannot go on (Return=\"ignore\" on the action lets it)");
        return ERROR_INSTALL_FAILURE;
    }
    return stored ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
}

UINT RollBack(const Session& session, const Action& action, const Values& values)
{
    const std::wstring& target = values[action.target].text;
    // Only actions with Changes::File or Changes::Key have a Rollback, so every action that is not
    // File here is a Key one.
    const Restored restored =
        action.changes == Changes::File ? RestoreFile(target) : RestoreKey(KeyRoot(action, values), target);
    switch (restored) {
        case Restored::Done:
            session.Log(L"put " + target + L" back as it was before the install");
            return ERROR_SUCCESS;
        case Restored::NoCopy:
            // The action never ran or kept none, or a later action's rollback
            // already put back the state from before the first change.
            session.Log(L"no copy of " + target + L" left: nothing to put back");
            return ERROR_SUCCESS;
        case Restored::Failed:
            session.Log(L"could not put " + target + L" back (error " + std::to_wstring(::GetLastError()) +
                        L"); its copy stays");
            // The copy is left in place, so the state from before the install can still be
            // recovered.
            return ERROR_INSTALL_FAILURE;
    }
    return ERROR_INSTALL_FAILURE;
}

UINT Commit(const Session& session, const Action& action, const Values& values)
{
    const std::wstring& target = values[action.target].text;
    const bool gone =
        action.changes == Changes::File ? DiscardFile(target) : DiscardKey(KeyRoot(action, values), target);
    // Whether the copy was removed only changes the log line.
    session.Log(gone ? L"dropped the copy of " + target : L"could not remove the copy of " + target);
    // The commit always answers ERROR_SUCCESS: a copy left behind does not fail a finished
    // install.
    return ERROR_SUCCESS;
}

UINT RunPhase(MSIHANDLE install, const Action& action, Phase phase, const wchar_t* entry)
{
    // The Session carries the entry point's name, which the log lines and the default property
    // names use.
    const Session session(install, entry);
    std::wstring data;
    // data may be incomplete here. Refused still gets it, to look for result=.
    if (!session.ReadData(&data)) {
        return Refused(session, action, data,
                       session.Deferred() ? L"CustomActionData cannot be read"
                                          : L"the property " + std::wstring(entry) + L" cannot be read");
    }
    session.Log(L"data: " + data);
    Values values;
    action_data::Refusal<wchar_t> refusal;
    // Rollback and Commit bind the same table, so their data must bind as the action's does.
    // Refused data runs no phase.
    if (action_data::Bind(std::wstring_view(data), action.parameters, values, &refusal) != Fault::None) {
        return Refused(session, action, data, Describe(refusal));
    }
    switch (phase) {
        case Phase::Action:
            return Act(session, action, values);
        case Phase::Rollback:
            return RollBack(session, action, values);
        case Phase::Commit:
            return Commit(session, action, values);
    }
    // Reached only for a Phase value outside the enumerators.
    return ERROR_INSTALL_FAILURE;
}

UINT Run(MSIHANDLE install, const Action& action, Phase phase)
{
    // Example: "CopyKeyCommit". The catch logs under the same name.
    const std::wstring entry = std::wstring(action.name) + Suffix(phase);
    try {
        return RunPhase(install, action, phase, entry.c_str());
    } catch (...) { // std::bad_alloc: no exception leaves an entry point
        // Building the log line can throw again. The inner catch lets the entry point still return
        // its failure code.
        try {
            Session(install, entry.c_str()).Log(L"no memory; nothing changed");
        } catch (...) {}
        return ERROR_INSTALL_FAILURE;
    }
}

} // namespace

} // namespace setupsup::msi

using setupsup::msi::Phase;
using setupsup::msi::Run;
namespace actions = setupsup::msi;

// Each export is one entry point: an Action and a Phase. Data-changing actions have Action,
// Rollback and Commit; the immediate ones have Action only.
UINT WINAPI MergeCbfAction(MSIHANDLE install) { return Run(install, actions::kMergeCbf, Phase::Action); }
UINT WINAPI MergeCbfRollback(MSIHANDLE install) { return Run(install, actions::kMergeCbf, Phase::Rollback); }
UINT WINAPI MergeCbfCommit(MSIHANDLE install) { return Run(install, actions::kMergeCbf, Phase::Commit); }
UINT WINAPI PruneCbfAction(MSIHANDLE install) { return Run(install, actions::kPruneCbf, Phase::Action); }
UINT WINAPI PruneCbfRollback(MSIHANDLE install) { return Run(install, actions::kPruneCbf, Phase::Rollback); }
UINT WINAPI PruneCbfCommit(MSIHANDLE install) { return Run(install, actions::kPruneCbf, Phase::Commit); }
UINT WINAPI TruncateCbfAction(MSIHANDLE install) { return Run(install, actions::kTruncateCbf, Phase::Action); }
UINT WINAPI TruncateCbfRollback(MSIHANDLE install) { return Run(install, actions::kTruncateCbf, Phase::Rollback); }
UINT WINAPI TruncateCbfCommit(MSIHANDLE install) { return Run(install, actions::kTruncateCbf, Phase::Commit); }
UINT WINAPI UnsplitFileAction(MSIHANDLE install) { return Run(install, actions::kUnsplitFile, Phase::Action); }
UINT WINAPI UnsplitFileRollback(MSIHANDLE install) { return Run(install, actions::kUnsplitFile, Phase::Rollback); }
UINT WINAPI UnsplitFileCommit(MSIHANDLE install) { return Run(install, actions::kUnsplitFile, Phase::Commit); }
UINT WINAPI MatchFileDateAction(MSIHANDLE install) { return Run(install, actions::kMatchFileDate, Phase::Action); }
UINT WINAPI MatchFileDateRollback(MSIHANDLE install) { return Run(install, actions::kMatchFileDate, Phase::Rollback); }
UINT WINAPI MatchFileDateCommit(MSIHANDLE install) { return Run(install, actions::kMatchFileDate, Phase::Commit); }
UINT WINAPI CopyKeyAction(MSIHANDLE install) { return Run(install, actions::kCopyKey, Phase::Action); }
UINT WINAPI CopyKeyRollback(MSIHANDLE install) { return Run(install, actions::kCopyKey, Phase::Rollback); }
UINT WINAPI CopyKeyCommit(MSIHANDLE install) { return Run(install, actions::kCopyKey, Phase::Commit); }
UINT WINAPI UnregisterZORBAppsAction(MSIHANDLE install)
{
    return Run(install, actions::kUnregisterZORBApps, Phase::Action);
}
UINT WINAPI UnregisterZORBAppsRollback(MSIHANDLE install)
{
    return Run(install, actions::kUnregisterZORBApps, Phase::Rollback);
}
UINT WINAPI UnregisterZORBAppsCommit(MSIHANDLE install)
{
    return Run(install, actions::kUnregisterZORBApps, Phase::Commit);
}
// CloseProcesses and the entry points after it change nothing, so none of them has a Rollback or
// Commit twin.
UINT WINAPI CloseProcessesAction(MSIHANDLE install) { return Run(install, actions::kCloseProcesses, Phase::Action); }
UINT WINAPI WaitForProcessesAction(MSIHANDLE install)
{
    return Run(install, actions::kWaitForProcesses, Phase::Action);
}
UINT WINAPI IsZORBRunningAction(MSIHANDLE install) { return Run(install, actions::kIsZORBRunning, Phase::Action); }
UINT WINAPI IsZORBAppRunningAction(MSIHANDLE install)
{
    return Run(install, actions::kIsZORBAppRunning, Phase::Action);
}
UINT WINAPI CountProcessesAction(MSIHANDLE install) { return Run(install, actions::kCountProcesses, Phase::Action); }
UINT WINAPI FindFileUsersAction(MSIHANDLE install) { return Run(install, actions::kFindFileUsers, Phase::Action); }
UINT WINAPI GetFileLanguageAction(MSIHANDLE install) { return Run(install, actions::kGetFileLanguage, Phase::Action); }
// All entry points go through Run, so each one reads, binds, logs and catches in the same way.
UINT WINAPI IsRebootPendingAction(MSIHANDLE install) { return Run(install, actions::kIsRebootPending, Phase::Action); }
