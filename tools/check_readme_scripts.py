#!/usr/bin/env python3
"""Every script the README tells a user to run is there and runs as written:

  check_readme_scripts.py ROOT

A path to a .sh or .py file of this repository that starts a command in the README (a line
of a code block, or a `code` span with arguments after the path; a span of the path alone
names the file) must be a file that git keeps executable, so that typing it as shown works. Prints each one that is not and a closing
"N passed, N failed" line; exits 1 on any failure.
"""
import re
import subprocess
import sys

SCRIPT = r"(?:tools|tests|bench|packaging)/[\w./-]+\.(?:sh|py)"


def commands(readme):
    prose = []
    in_block = False
    for line in readme.splitlines():
        if line.lstrip().startswith("```"):
            in_block = not in_block
        elif in_block:
            yield line.strip()
        else:
            prose.append(line)
    # A span may run on over a line break.
    for span in re.findall(r"`([^`]+)`", "\n".join(prose)):
        if len(span.split()) > 1:
            yield span.strip()


def main():
    root = sys.argv[1]
    readme = open(f"{root}/README.md", encoding="utf-8").read()
    named = sorted({m.group(0) for c in commands(readme) for m in [re.match(SCRIPT, c)] if m})
    modes = {}
    listing = subprocess.run(["git", "-C", root, "ls-files", "-s", "--"] + named, capture_output=True, text=True,
                             check=True).stdout
    for entry in listing.splitlines():
        mode, _, rest = entry.partition(" ")
        modes[rest.split("\t", 1)[1]] = mode
    failed = 0
    for path in named:
        if modes.get(path) != "100755":
            failed += 1
            print(f"FAILED: the README runs {path}, which git keeps as {modes.get(path, 'no file')}")
    print(f"{len(named) - failed} passed, {failed} failed")
    return 1 if failed or not named else 0


if __name__ == "__main__":
    sys.exit(main())
