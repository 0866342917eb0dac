// The entry points of setupsup-msi.dll: Windows Installer DLL custom
// actions (msiexec calls them with the install's handle). Each answers
// ERROR_SUCCESS, or ERROR_INSTALL_FAILURE to end the install (and roll it
// back). What each reads, changes, logs and sets: docs/msi.md.
#pragma once

#include <windows.h>
#include <msiquery.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Deferred: change a file or a registry tree; each with its rollback and commit twin. */
UINT WINAPI MergeCbfAction(MSIHANDLE install);
UINT WINAPI MergeCbfRollback(MSIHANDLE install);
UINT WINAPI MergeCbfCommit(MSIHANDLE install);
UINT WINAPI PruneCbfAction(MSIHANDLE install);
UINT WINAPI PruneCbfRollback(MSIHANDLE install);
UINT WINAPI PruneCbfCommit(MSIHANDLE install);
UINT WINAPI TruncateCbfAction(MSIHANDLE install);
UINT WINAPI TruncateCbfRollback(MSIHANDLE install);
UINT WINAPI TruncateCbfCommit(MSIHANDLE install);
UINT WINAPI UnsplitFileAction(MSIHANDLE install);
UINT WINAPI UnsplitFileRollback(MSIHANDLE install);
UINT WINAPI UnsplitFileCommit(MSIHANDLE install);
UINT WINAPI MatchFileDateAction(MSIHANDLE install);
UINT WINAPI MatchFileDateRollback(MSIHANDLE install);
UINT WINAPI MatchFileDateCommit(MSIHANDLE install);
UINT WINAPI CopyKeyAction(MSIHANDLE install);
UINT WINAPI CopyKeyRollback(MSIHANDLE install);
UINT WINAPI CopyKeyCommit(MSIHANDLE install);
UINT WINAPI UnregisterZORBAppsAction(MSIHANDLE install);
UINT WINAPI UnregisterZORBAppsRollback(MSIHANDLE install);
UINT WINAPI UnregisterZORBAppsCommit(MSIHANDLE install);
/* Immediate or deferred (no twins): close or wait for processes. */
UINT WINAPI CloseProcessesAction(MSIHANDLE install);
UINT WINAPI WaitForProcessesAction(MSIHANDLE install);
/* Immediate: set properties for conditions. */
UINT WINAPI IsZORBRunningAction(MSIHANDLE install);
UINT WINAPI IsZORBAppRunningAction(MSIHANDLE install);
UINT WINAPI CountProcessesAction(MSIHANDLE install);
UINT WINAPI FindFileUsersAction(MSIHANDLE install);
UINT WINAPI GetFileLanguageAction(MSIHANDLE install);
UINT WINAPI IsRebootPendingAction(MSIHANDLE install);

#ifdef __cplusplus
}
#endif
