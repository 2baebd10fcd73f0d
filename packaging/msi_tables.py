#!/usr/bin/env python3
"""Compares an MSI built by wixl with the .wxs it was built from.

wixl leaves out some elements without failing (custom action types it cannot write, a
non-advertised shortcut) and orders actions without explicit numbers unreliably. This reads the
package's tables with `msiinfo export` and reports every element of the .wxs that has no row
of its own, every custom action or RemoveExistingProducts without the sequence number the .wxs
gives it, and every order the install depends on that the sequence breaks.

  msi_tables.py PACKAGE.msi SOURCE.wxs    prints the problems; exit 1 if there are any
"""
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

WIX = "{http://schemas.microsoft.com/wix/2006/wi}"

# Custom action types (the low six bits) that Windows Installer runs as wixl writes them:
# 50 runs an exe named by a property, 51 sets a property.
WORKING_TYPES = {50, 51}
DEFERRED = 0x400


def export(msi, table):
    """The rows of one table as lists of fields; None when msiinfo cannot read it."""
    result = subprocess.run(["msiinfo", "export", msi, table], capture_output=True, text=True)
    if result.returncode != 0:
        return None
    lines = result.stdout.split("\r\n") if "\r\n" in result.stdout else result.stdout.split("\n")
    return [line.split("\t") for line in lines[3:] if line]  # names, types, key columns first


def asked_for(wxs):
    """What the .wxs asks for: custom actions, sequence entries, shortcuts, conditions, files."""
    root = ElementTree.parse(wxs).getroot()
    sequence = {}
    for entry in root.iter(WIX + "InstallExecuteSequence"):
        for item in entry:
            name = item.get("Action") if item.tag == WIX + "Custom" else item.tag[len(WIX) :]
            sequence[name] = item.get("Sequence")
    return {
        "actions": [a.get("Id") for a in root.iter(WIX + "CustomAction")],
        "sequence": sequence,
        "shortcuts": [s.get("Id") for s in root.iter(WIX + "Shortcut")],
        "conditions": [c.get("Message") for c in root.iter(WIX + "Condition")],
        "upgrades": [u.get("Property") for u in root.iter(WIX + "UpgradeVersion")],
        "files": [f.get("Id") for f in root.iter(WIX + "File")],
    }


def problems(msi, wxs):
    wanted = asked_for(wxs)
    tables = {}
    for name in ("CustomAction", "InstallExecuteSequence", "Shortcut", "LaunchCondition", "Upgrade", "File"):
        rows = export(msi, name)
        if rows is None:
            yield f"the package has no {name} table"
            rows = []
        tables[name] = rows

    actions = {row[0]: row for row in tables["CustomAction"]}
    sequence = {row[0]: row for row in tables["InstallExecuteSequence"]}
    for action in wanted["actions"]:
        if action not in actions:
            yield f"custom action {action} is missing from the CustomAction table"
            continue
        kind = int(actions[action][1])
        if kind & 0x3F not in WORKING_TYPES:
            yield f"custom action {action} has type {kind}, which this build cannot make work"
    for name, number in wanted["sequence"].items():
        if name in actions or name == "RemoveExistingProducts":
            if number is None:
                yield f"{name} has no sequence number in the .wxs"
        if name not in sequence:
            yield f"{name} is missing from InstallExecuteSequence"
        elif number is not None and sequence[name][2] != number:
            yield f"{name} runs at {sequence[name][2]}, the .wxs says {number}"
    for action in wanted["actions"]:
        if action not in wanted["sequence"]:
            yield f"custom action {action} is in no sequence"

    def at(name):
        return int(sequence[name][2]) if name in sequence else None

    def before(first, second, why):
        a, b = at(first), at(second)
        if a is None or b is None or a >= b:
            yield f"{first} must run before {second} ({why})"

    yield from before("FindRelatedProducts", "LaunchConditions", "the downgrade refusal reads what it found")
    yield from before("AppSearch", "LaunchConditions", "the Windows version check reads what it found")
    yield from before("InstallValidate", "RemoveExistingProducts", "an upgrade removes the old product early")
    yield from before("RemoveExistingProducts", "InstallInitialize", "the File table has no versions")
    for action, row in actions.items():
        if int(row[1]) & DEFERRED and action in sequence:
            yield from before("InstallInitialize", action, "a deferred action runs inside the script")
            yield from before(action, "InstallFinalize", "a deferred action runs inside the script")

    def rows_for(table, key_column, keys, what):
        present = {row[key_column] for row in tables[table]}
        for key in keys:
            if key not in present:
                yield f"{what} {key} is missing from the {table} table"

    yield from rows_for("Shortcut", 0, wanted["shortcuts"], "shortcut")
    yield from rows_for("File", 0, wanted["files"], "file")
    yield from rows_for("Upgrade", 6, wanted["upgrades"], "upgrade property")
    messages = {row[1].strip() for row in tables["LaunchCondition"] if len(row) > 1}
    for message in wanted["conditions"]:
        if message not in messages:
            yield f'launch condition "{message}" is missing'


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    found = list(problems(sys.argv[1], sys.argv[2]))
    for problem in found:
        print(f"{sys.argv[1]}: {problem}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
