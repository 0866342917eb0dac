// What a data-changing custom action keeps before it changes a file or a
// registry tree, so that its rollback action can put things back and its
// commit action can let the copy go.
//
// A file's copy is "<file>.setupsup-rollback" beside it, with the file's
// content, attributes and three times. A registry tree's copy is the key
// "<root>\Software\SetupSup\Rollback\<path with '/' for '\'>": a subkey
// "Tree" holding the tree as it was (every value with its type and bytes),
// or, where the tree did not exist, a value "Created" naming the first key
// of its path that was missing (the key the change created).
//
// The first copy is kept: an action that finds one already there (an
// earlier action of the same install changed the same file or tree) takes
// none, so the rollback of the whole install gives back the state from
// before its first change. Restoring or discarding removes the copy (and
// the Rollback and SetupSup keys when nothing else is left in them).
#pragma once

#include <windows.h>

#include <string>

namespace setupsup::msi {

enum class Kept {
    Taken,      // a copy was made now
    Earlier,    // a copy from an earlier action is there and stays
    NoOriginal, // the file does not exist: nothing to keep (a tree: "Created" was recorded)
    Failed,     // no copy could be made: the action must not change anything
};

enum class Restored {
    Done,   // put back and the copy removed
    NoCopy, // there was no copy: the action changed nothing
    Failed, // the copy stays; the file or tree may be partly put back
};

std::wstring FileCopyPath(const std::wstring& file);
Kept KeepFile(const std::wstring& file);
Restored RestoreFile(const std::wstring& file);
// True when no copy is left (removed now or never there).
bool DiscardFile(const std::wstring& file);

// root is one of the predefined roots; path a subkey path under it.
std::wstring KeyCopyPath(const std::wstring& path);
Kept KeepKey(HKEY root, const std::wstring& path);
Restored RestoreKey(HKEY root, const std::wstring& path);
bool DiscardKey(HKEY root, const std::wstring& path);

} // namespace setupsup::msi
