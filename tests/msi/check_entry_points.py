#!/usr/bin/env python3
"""The entry points of setupsup-msi.dll, four times alike: the DLL's export
table (read with objdump), msi/setupsup-msi.def, the declarations of
msi/actions.h and the entry-point table of docs/msi.md. Every data-changing
action has its Rollback and Commit twin, and every name is undecorated.

    check_entry_points.py OBJDUMP DLL DEF HEADER DOC
"""
import re
import subprocess
import sys


def exports(objdump, dll):
    text = subprocess.run([objdump, "-p", dll], capture_output=True, text=True, check=True).stdout
    table = text.split("[Ordinal/Name Pointer] Table", 1)[1]
    return set(re.findall(r"^\s+\[\s*\d+\]\s+(\S+)$", table, re.M))


def main():
    objdump, dll, def_file, header, doc = sys.argv[1:6]
    found = {
        "the DLL": exports(objdump, dll),
        def_file: set(re.findall(r"^\s+(\w+)\s*=\s*\w+@4\s*$", open(def_file).read(), re.M)),
        header: set(re.findall(r"^UINT WINAPI (\w+)\(MSIHANDLE install\);", open(header).read(), re.M)),
        doc: set(),
    }
    in_table = False
    for line in open(doc, encoding="utf-8"):
        if line.startswith("| Entry points |"):
            in_table = True
        elif in_table and not line.startswith("|"):
            break
        elif in_table:
            found[doc] |= set(re.findall(r"`(\w+(?:Action|Rollback|Commit))`", line.split("|")[1]))
    faults = []
    reference = found["the DLL"]
    for where, names in found.items():
        for name in sorted(reference - names):
            faults.append(f"{name} is exported but not in {where}")
        for name in sorted(names - reference):
            faults.append(f"{name} is in {where} but not exported")
    for name in sorted(reference):
        if "@" in name:
            faults.append(f"{name} is exported decorated")
        if name.endswith("Rollback") or name.endswith("Commit"):
            base = re.sub(r"(Rollback|Commit)$", "", name)
            if base + "Action" not in reference:
                faults.append(f"{name} has no {base}Action")
    changing = {n[: -len("Rollback")] for n in reference if n.endswith("Rollback")}
    for base in sorted(changing):
        if base + "Commit" not in reference:
            faults.append(f"{base}Rollback has no {base}Commit")
    for fault in faults:
        print(fault)
    if not faults:
        print(f"{len(reference)} entry points, alike in the DLL, the .def, the header and the docs")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
