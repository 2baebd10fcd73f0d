#!/usr/bin/env bash
# The MSI under Wine, in one prefix of this test's own, as an administrator deploys it: a
# silent install (files, shortcut, uninstall entry, firewall calls, the installed program
# runs), a second package of the same version and an older one refused with their exit codes,
# an uninstall that leaves nothing, an install that keeps out of the firewall, an upgrade from
# an older version built here (one entry, the new bytes, the rule replaced, a failing netsh
# not failing it), and systems the exe cannot run on refused (8.1, and Windows 10 before 1607). A stand-in netsh.exe in the prefix's
# system32 (qv-netsh-standin) logs every call the installer makes.
#   install_win32_test.sh PACKAGE_DIR BUILT.exe X.Y.Z packaging/ qv-netsh-standin.exe tools/wine-run.sh
set -u -o pipefail
package=$1 built=$2 version=$3 packaging=$4 standin=$5 wine_run=$6
source "$(dirname "$0")/../program/test_lib.sh"
work=$(mktemp -d)
own_wine_prefix "$work/prefix"
# Without a DISPLAY, wine-run.sh starts an Xvfb for the prefix and notes its pid beside it.
end_prefix_display() { [ -f "$QV_WINE_PREFIX.xvfb" ] && kill "$(cut -d' ' -f1 "$QV_WINE_PREFIX.xvfb")" 2>/dev/null; }
trap 'end_started; end_wine_prefix; end_prefix_display; rm -rf "$work"' EXIT
export WINEDEBUG=-all
new_msi=$package/quorven-link-$version-x64.msi
[ -d "$package" ] || echo "no $package: make it first (cmake --build --preset windows --target package)"
drive=$QV_WINE_PREFIX/drive_c
installed=$drive/Program\ Files/QUORVEN\ Link
calls=$drive/netsh-calls.txt
delete_call='C:\windows\system32\netsh.exe advfirewall firewall delete rule name="QUORVEN Link"'
add_call="C:\\windows\\system32\\netsh.exe advfirewall firewall add rule name=\"QUORVEN Link\" dir=in action=allow protocol=TCP program=\"C:\\Program Files\\QUORVEN Link\\quorven-link.exe\" profile=private enable=yes"

# The prefix: no desktop files for the shortcuts (winemenubuilder), and the stand-in netsh.
"$wine_run" cmd /c exit 0 >/dev/null 2>&1
"$wine_run" reg add 'HKCU\Software\Wine\DllOverrides' /v winemenubuilder.exe /t REG_SZ /d '' /f >/dev/null 2>&1
"$wine_run" reg add 'HKCU\Software\Wine\DllOverrides' /v netsh.exe /t REG_SZ /d native /f >/dev/null 2>&1
cp "$standin" "$drive/windows/system32/netsh.exe"
check "the prefix is ready" test -f "$QV_WINE_PREFIX/.quorven-ready"

# Packages of our own: the same version again, and an older version whose exe differs.
release() { python3 "$packaging/make_release.py" --version "$1" --out "$2" --exe "$3" >"$2.out" 2>&1; }
python3 - "$built" "$work/older.exe" <<'EOF'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.find(struct.pack("<I", 0xFEEF04BD))  # the version resource's fixed part says 0.9.0.1
struct.pack_into("<IIII", data, at + 8, 0x00000009, 0x00000001, 0x00000009, 0x00000001)
open(sys.argv[2], "wb").write(data)
EOF
check "an older package built" release 0.9.0 "$work/older" "$work/older.exe"
check "a second package of this version built" release "$version" "$work/same" "$built"
old_msi=$work/older/quorven-link-0.9.0-x64.msi
same_msi=$work/same/quorven-link-$version-x64.msi
check "the older exe differs from the new one" bash -c "! cmp -s '$work/older/quorven-link.exe' '$package/quorven-link.exe'"

msiexec() {  # msiexec NAME ARGS...: a silent run with its verbose log in $work/NAME.log; $? is Wine's exit code
  local name=$1
  shift
  rm -f "$calls"
  QV_WINE_TIMEOUT=300 "$wine_run" msiexec "$@" /qn /l*v "$(winpath "$work/$name.log")" >/dev/null 2>&1
}
netsh_calls() { tr -d '\r' <"$calls" 2>/dev/null; }
entries() {  # one line "version|publisher|location" per uninstall entry named QUORVEN Link
  "$wine_run" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' |
    awk '/^HKEY/ { if (name == "QUORVEN Link") print v "|" p "|" l; name = v = p = l = ""; next }
         $1 == "DisplayName" { sub(/^ *DisplayName +REG_SZ +/, ""); name = $0 }
         $1 == "DisplayVersion" { v = $3 }
         $1 == "Publisher" { p = $3 }
         $1 == "InstallLocation" { sub(/^ *InstallLocation +REG_SZ +/, ""); l = $0 }
         END { if (name == "QUORVEN Link") print v "|" p "|" l }'
}
shortcut() { find "$drive/users" "$drive/ProgramData" -name 'QUORVEN Link.lnk' 2>/dev/null | head -n 1; }
shortcut_target() {  # the local path a .lnk points at (its LinkInfo)
  python3 - "$1" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
flags = struct.unpack_from("<I", data, 20)[0]
at = 76
if flags & 1:  # a target ID list comes first
    at += 2 + struct.unpack_from("<H", data, at)[0]
if flags & 2:  # LinkInfo: its LocalBasePath
    base = struct.unpack_from("<I", data, at + 16)[0]
    print(data[at + base : data.index(b"\0", at + base)].decode("latin-1"))
EOF
}
sha() { sha256sum "$1" 2>/dev/null | cut -d' ' -f1; }
installed_runs() {  # installed_runs WHAT: the installed exe starts, logs, ends with bye and 0
  local log=$work/run-$RANDOM.log
  "$wine_run" 'C:\Program Files\QUORVEN Link\quorven-link.exe' --loopback-port "$(free_port)" --quit-after 1 \
    --log "$(winpath "$log")" >/dev/null 2>&1
  check "$1: the installed program exits 0" test $? -eq 0
  check "$1: it logs its start" matches "$(first_line "$log")" "QUORVEN Link for Windows $version starting\$"
  check "$1: and bye last" matches "$(last_line "$log")" ' bye$'
}
nothing_left() {  # nothing_left WHAT
  check "$1: the program folder is gone" test ! -e "$installed"
  check "$1: the shortcut is gone" test -z "$(shortcut)"
  check "$1: the uninstall entry is gone" test -z "$(entries)"
}

# 1. A silent install.
msiexec install /i "$(winpath "$new_msi")"
check "install: exit 0" test $? -eq 0
check "install: the exe in Program Files is the released one" cmp -s "$installed/quorven-link.exe" "$package/quorven-link.exe"
check "install: the licences beside it" test -s "$installed/licences/Righteous-OFL.txt" -a -s "$installed/licences/mingw-w64-runtime.txt"
link=$(shortcut)
check "install: a Start menu shortcut" test -n "$link"
check "install: it starts the installed exe" equals "$([ -n "$link" ] && shortcut_target "$link")" \
  'C:\Program Files\QUORVEN Link\quorven-link.exe'
check "install: one uninstall entry with version, publisher and place" equals "$(entries)" \
  "$version|Oskvale|C:\\Program Files\\QUORVEN Link\\"
check "install: any old rule deleted, then the rule added" equals "$(netsh_calls)" "$delete_call"$'\n'"$add_call"
installed_runs "install"

# 2. Refusals: the same version again (1638), an older one (1603); Wine keeps the low 8 bits.
# Windows refuses a second package of an installed ProductCode with 1638; Wine 8 instead runs
# the installed product's maintenance, which must not add a second entry either.
msiexec same /i "$(winpath "$same_msi")"
status=$?
check "same version: refused (1638, 102 under Wine) or kept as the one product ($status)" \
  test $status -eq $((1638 % 256)) -o $status -eq 0
msiexec older /i "$(winpath "$old_msi")"
check "older version: refused with 1603 (67 under Wine)" test $? -eq $((1603 % 256))
check "older version: refused because the newer one was found" grep -q "QV_NEWER_FOUND = {" "$work/older.log"
check "refusals: still one entry, the same bytes" equals "$(entries | cut -d'|' -f1)|$(sha "$installed/quorven-link.exe")" \
  "$version|$(sha "$package/quorven-link.exe")"
check "refusals: no firewall call" test ! -e "$calls"

# 3. Uninstall.
msiexec uninstall /x "$(winpath "$new_msi")"
check "uninstall: exit 0" test $? -eq 0
nothing_left "uninstall"
check "uninstall: the rule deleted" equals "$(netsh_calls)" "$delete_call"

# 4. FIREWALL_RULES=0 keeps out of the firewall (the older version, to upgrade from next).
msiexec opt-out /i "$(winpath "$old_msi")" FIREWALL_RULES=0
check "opt-out: exit 0" test $? -eq 0
check "opt-out: the older exe installed" cmp -s "$installed/quorven-link.exe" "$work/older/quorven-link.exe"
check "opt-out: no firewall call" test ! -e "$calls"

# 5. The upgrade, with netsh failing: the install goes on.
echo 1 >"$drive/netsh-exit.txt"
msiexec upgrade /i "$(winpath "$new_msi")"
check "upgrade: exit 0 although netsh failed" test $? -eq 0
rm -f "$drive/netsh-exit.txt"
check "upgrade: one entry, the new version" equals "$(entries | cut -d'|' -f1)" "$version"
check "upgrade: the new bytes" cmp -s "$installed/quorven-link.exe" "$package/quorven-link.exe"
check "upgrade: one shortcut" test "$(find "$drive" -name 'QUORVEN Link.lnk' | wc -l)" -eq 1
check "upgrade: the old product's rule deleted, then replaced" equals "$(netsh_calls)" \
  "$delete_call"$'\n'"$delete_call"$'\n'"$add_call"
installed_runs "upgrade"
msiexec uninstall-upgraded /x "$(winpath "$new_msi")"
check "after the upgrade: uninstall exit 0" test $? -eq 0
nothing_left "after the upgrade"

# 6. Before Windows 10: refused with its message.
"$wine_run" winecfg -v win81 >/dev/null 2>&1
msiexec windows81 /i "$(winpath "$new_msi")"
check "Windows 8.1: refused with 1603 (67)" test $? -eq $((1603 % 256))
check "Windows 8.1: refused for its build number" grep -q "QV_WINDOWS_BUILD = 9600" "$work/windows81.log"
check "Windows 8.1: nothing installed" test ! -e "$installed"

# 7. Windows 10 before 1607 (build 14393), whose loader refuses the exe: refused too.
"$wine_run" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion' /v CurrentBuildNumber /t REG_SZ /d 14392 /f \
  >/dev/null 2>&1
msiexec windows1511 /i "$(winpath "$new_msi")"
check "Windows 10 build 14392: refused with 1603 (67)" test $? -eq $((1603 % 256))
check "Windows 10 build 14392: refused for its build number" grep -q "QV_WINDOWS_BUILD = 14392" "$work/windows1511.log"
check "Windows 10 build 14392: nothing installed" test ! -e "$installed"
"$wine_run" winecfg -v win10 >/dev/null 2>&1

finish_tests
