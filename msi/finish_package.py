#!/usr/bin/env python3
"""Finishes a package that wixl 0.101 built from msi/example.wxs: what the
package needs and wixl cannot write.

1. Rollback and commit actions. wixl drops Execute="rollback" and
   Execute="commit" without a word and writes such an action as an immediate
   one. Every DLL custom action (type 1: a DLL in the Binary table) whose
   entry point ends in "Rollback" or "Commit" becomes a deferred action of
   that kind: 0x400 (in the script) with 0x100 (rollback) or 0x200 (commit);
   the no-impersonate bit (0x800) and the continue bit (0x40) that wixl
   wrote stay as they are.
2. Rows wixl has no element or attribute for (a file search: Signature,
   DrLocator, AppSearch; an EXE custom action run in a folder, with its
   place in InstallExecuteSequence), read from ROWS: one row a line, the
   table's name first, fields separated by tabs, "$(NAME)" replaced by the
   NAME=VALUE arguments; lines starting with "#" are comments. The rows are
   added after the types are set, so a row's type is taken as written.

Usage: finish_package.py MSIINFO MSIBUILD PACKAGE.msi ROWS [NAME=VALUE...]
"""
import os
import subprocess
import sys
import tempfile

DLL_IN_BINARY = 0x01
KEPT_BITS = 0x800 | 0x40  # no impersonation, continue on failure
IN_SCRIPT = 0x400
KINDS = (("Rollback", 0x100), ("Commit", 0x200))
# The column definitions of the tables wixl does not make (the installer's
# own schema for them).
NEW_TABLES = {
    "DrLocator": ["Signature_\tParent\tPath\tDepth", "s72\tS72\tS255\tI2", "DrLocator\tSignature_\tParent\tPath"],
}


def action_type(old_type, entry):
    """The type an action of old_type calling entry must have."""
    if old_type & 0x3F != DLL_IN_BINARY:
        return old_type
    for suffix, bit in KINDS:
        if entry.endswith(suffix):
            return (old_type & KEPT_BITS) | IN_SCRIPT | bit | DLL_IN_BINARY
    return old_type


def exported(msiinfo, package, table):
    """The table's export text, split in lines (its three header lines first);
    a table the package lacks comes from NEW_TABLES."""
    if table in NEW_TABLES:
        return list(NEW_TABLES[table])
    text = subprocess.run([msiinfo, "export", package, table], check=True, capture_output=True, text=True).stdout
    return text.splitlines()


def typed_actions(lines):
    """The CustomAction table's lines with every rollback and commit action's
    type set."""
    out = lines[:3]
    for line in lines[3:]:
        fields = line.split("\t")
        fields[1] = str(action_type(int(fields[1]), fields[3]))
        out.append("\t".join(fields))
    return out


def rows_by_table(path, defines):
    """The rows of the ROWS file, grouped by table, with $(NAME) replaced."""
    tables = {}
    with open(path, encoding="utf-8") as rows:
        for line in rows:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            for name, value in defines.items():
                line = line.replace("$(" + name + ")", value)
            table, _, fields = line.partition("\t")
            tables.setdefault(table, []).append(fields)
    return tables


def import_table(msibuild, package, folder, table, lines):
    """Writes the table's lines as TABLE.idt and imports it into the package."""
    path = os.path.join(folder, table + ".idt")
    with open(path, "w", encoding="utf-8", newline="") as out:
        out.write("\r\n".join(lines) + "\r\n")
    subprocess.run([msibuild, package, "-i", path], check=True)


def main(msiinfo, msibuild, package, rows, *defines):
    tables = rows_by_table(rows, dict(define.split("=", 1) for define in defines))
    with tempfile.TemporaryDirectory() as folder:
        import_table(msibuild, package, folder, "CustomAction",
                     typed_actions(exported(msiinfo, package, "CustomAction")))
        for table, added in sorted(tables.items()):
            import_table(msibuild, package, folder, table, exported(msiinfo, package, table) + added)


if __name__ == "__main__":
    main(*sys.argv[1:])
