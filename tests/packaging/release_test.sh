#!/usr/bin/env bash
# What the package target leaves in build/windows/package/: the files and their sums, the
# stripped exe and its debug file, one version everywhere, the zip's contents, the MSI's
# tables; then the release made again with a throwaway certificate (signed and verified, and a
# changed byte caught), and with .wxs files whose actions wixl would drop (the release fails).
#   release_test.sh PACKAGE_DIR BUILT.exe X.Y.Z X.Y.Z.B packaging/ OBJCOPY
set -u -o pipefail
package=$1 built=$2 version=$3 file_version=$4 packaging=$5 objcopy=$6
source "$(dirname "$0")/../program/test_lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
msi=$package/quorven-link-$version-x64.msi
[ -d "$package" ] || echo "no $package: make it first (cmake --build --preset windows --target package)"
zip=$package/quorven-link-$version-x64-portable.zip
exe=$package/quorven-link.exe
release() { python3 "$packaging/make_release.py" --exe "$built" --version "$version" --objcopy "$objcopy" "$@"; }
table() { msiinfo export "$1" "$2" | tr -d '\r' | tail -n +4; }

# The files, and sums that hold for exactly them.
for f in "$exe" "$exe.debug" "$msi" "$zip" "$package/SHA256SUMS"; do check "$(basename "$f") made" test -s "$f"; done
check "SHA256SUMS holds" bash -c "cd '$package' && sha256sum --quiet -c SHA256SUMS"
check "SHA256SUMS names the four files" equals "$(cut -d' ' -f3 "$package/SHA256SUMS" | sort | tr '\n' ' ')" \
  "quorven-link-$version-x64-portable.zip quorven-link-$version-x64.msi quorven-link.exe quorven-link.exe.debug "

# Stripped, with the debug information beside it and a link to it.
sections() { x86_64-w64-mingw32-objdump -h "$1" | awk '{print $2}'; }
check "the built exe has debug information" grep -qx .debug_info <(sections "$built")
check "the released exe has none" bash -c "! x86_64-w64-mingw32-objdump -h '$exe' | grep -q debug_info"
check "the debug file has it" grep -qx .debug_info <(sections "$exe.debug")
x86_64-w64-mingw32-objcopy --dump-section .gnu_debuglink="$work/debuglink" "$exe" "$work/discarded.exe"
check "the exe links to its debug file" equals "$(tr -d '\0' <"$work/debuglink" | head -c 22)" "quorven-link.exe.debug"
size=$(stat -c %s "$exe")
check "the released exe is a tenth of the built one or less ($size bytes)" test "$size" -le $(($(stat -c %s "$built") / 10))

# One version: the exe's version resource, the package's ProductVersion and its name.
resource_version=$(python3 - "$exe" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
at = data.find(struct.pack("<I", 0xFEEF04BD))  # VS_FIXEDFILEINFO
ms, ls = struct.unpack_from("<II", data, at + 8) if at >= 0 else (0, 0)
print(f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}")
EOF
)
check "the exe's file version is the project's ($resource_version)" equals "$resource_version" "$file_version"
check "the package's version" equals "$(table "$msi" Property | awk -F'\t' '$1=="ProductVersion"{print $2}')" "$version"

# The zip: the exe, the user's README and the licences, nothing else.
check "the zip's contents" equals "$(python3 -c 'import sys, zipfile; print(" ".join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))' "$zip")" \
  "quorven-link-$version/README.txt quorven-link-$version/licences/Righteous-OFL.txt quorven-link-$version/licences/mingw-w64-runtime.txt quorven-link-$version/quorven-link.exe"
readme=$(python3 -c 'import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode())' "$zip" "quorven-link-$version/README.txt")
check "the zip's README is the user's, of this version" \
  grep -q "^QUORVEN Link $version for Windows (portable)" <<<"$readme"
check "with nothing left to fill in" bash -c '! grep -q "{[A-Z]*}" <<<"$1"' _ "$readme"
check "with no build instructions in it" bash -c '! grep -qi "cmake\|preset" <<<"$1"' _ "$readme"
check "and Windows line ends throughout" equals "$(grep -c $'\r$' <<<"$readme")" "$(wc -l <<<"$readme")"
check "the zip's exe is the released one" cmp -s "$exe" <(python3 -c 'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))' "$zip" "quorven-link-$version/quorven-link.exe")

# The package's tables: everything the .wxs asks for, and the rows the install relies on.
check "every element of the .wxs has its rows" python3 "$packaging/msi_tables.py" "$msi" "$packaging/quorven-link.wxs"
actions=$(table "$msi" CustomAction)
add_rule="advfirewall firewall add rule name=\"QUORVEN Link\" dir=in action=allow protocol=TCP program=\"[#QuorvenLinkExe]\" profile=private enable=yes"
check "the rule is added deferred, as the system, failure ignored (3186)" \
  equals "$(awk -F'\t' '$1=="FirewallRuleAdd"{print $2 "|" $3 "|" $4}' <<<"$actions")" "3186|QV_NETSH|$add_rule"
check "and deleted by its name the same way" equals "$(awk -F'\t' '$1=="FirewallRuleDelete"{print $2 "|" $4}' <<<"$actions")" \
  '3186|advfirewall firewall delete rule name="QUORVEN Link"'
check "netsh is System32's" equals "$(awk -F'\t' '$1=="FindNetsh"{print $2 % 64 "|" $4}' <<<"$actions")" '51|[System64Folder]netsh.exe'
sequence=$(table "$msi" InstallExecuteSequence)
check "the actions' conditions and numbers" equals "$(awk -F'\t' '$1 ~ /^(FindNetsh|SetInstallLocation|RemoveExistingProducts|FirewallRule)/{print $1 "@" $3 ":" $2}' <<<"$sequence" | tr '\n' ';')" \
  'FindNetsh@1010:;SetInstallLocation@1020:;RemoveExistingProducts@1410:;FirewallRuleDelete@6510:REMOVE~="ALL" OR FIREWALL_RULES<>"0";FirewallRuleAdd@6520:NOT REMOVE~="ALL" AND FIREWALL_RULES<>"0";'
check "older versions are removed, newer ones detected only" equals "$(table "$msi" Upgrade | awk -F'\t' '{print $2 "-" $3 ":" $5 ":" $7}' | sort | tr '\n' ';')" \
  "0.0.0-$version:256:QV_OLDER_FOUND;$version-:2:QV_NEWER_FOUND;"
conditions=$(table "$msi" LaunchCondition | sort | tr '\n' ';')
check "the refusals and their messages" equals "$conditions" \
  'Installed OR NOT QV_NEWER_FOUND	A newer version of QUORVEN Link is already installed. Uninstall it first to install this older one.;Installed OR QV_WINDOWS_BUILD >= 14393	QUORVEN Link needs Windows 10 version 1607 or newer.;VersionNT64	QUORVEN Link needs a 64-bit Windows 10 or newer; this is a 32-bit Windows.;'
check "the build number is read from the registry" equals "$(table "$msi" RegLocator | cut -f2-5 | tr '\t' '|')" \
  '2|SOFTWARE\Microsoft\Windows NT\CurrentVersion|CurrentBuildNumber|18'
check "per machine" equals "$(table "$msi" Property | awk -F'\t' '$1=="ALLUSERS"{print $2}')" "1"
check "the uninstall entry's icon" equals "$(table "$msi" Property | awk -F'\t' '$1=="ARPPRODUCTICON"{print $2}')|$(table "$msi" Icon | cut -f1)" \
  "QuorvenLinkIcon|QuorvenLinkIcon"
check "the package is for x64 only" matches "$(msiinfo suminfo "$msi")" 'Template: x64;1033'
check "into Program Files" matches "$(table "$msi" Directory | tr '\n' ';')" 'INSTALLDIR	ProgramFiles64Folder	QUORVEN Link'

# Unsigned unless asked, and said so; the same build strips to the same bytes.
out=$(release --out "$work/unsigned" 2>&1)
check "an unsigned release says so" matches "$out" 'unsigned: QV_SIGN_CERT and QV_SIGN_KEY are not set'
for f in quorven-link.exe "quorven-link-$version-x64-portable.zip"; do
  check "a second release of the same build has the same $f" cmp -s "$work/unsigned/$f" "$package/$f"
done
check "and its exe carries no signature" bash -c "! osslsigncode verify -in '$work/unsigned/quorven-link.exe' >/dev/null 2>&1"

# Signed with a throwaway certificate: both files verify, and a changed byte is caught.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
  -subj "/CN=QUORVEN Link test signer" >/dev/null 2>&1
check "a test certificate made" test -s "$work/cert.pem"
out=$(QV_SIGN_CERT=$work/cert.pem QV_SIGN_KEY=$work/key.pem release --out "$work/signed" 2>&1)
check "the signed release succeeds" test $? -eq 0
check "both files signed and verified" equals "$(grep -c '^signed and verified: ' <<<"$out")" 2
signed_msi=$work/signed/quorven-link-$version-x64.msi
for f in "$work/signed/quorven-link.exe" "$signed_msi"; do
  check "$(basename "$f") verifies" osslsigncode verify -CAfile "$work/cert.pem" -in "$f"
done >/dev/null
msiextract -C "$work/extracted" "$signed_msi" >/dev/null
check "the signed MSI installs the signed exe" cmp -s "$work/signed/quorven-link.exe" \
  "$(find "$work/extracted" -name quorven-link.exe | head -n 1)"
cp "$work/signed/quorven-link.exe" "$work/changed.exe"
printf 'X' | dd of="$work/changed.exe" bs=1 seek=4096 conv=notrunc 2>/dev/null
check "a changed byte breaks the signature" bash -c "! osslsigncode verify -CAfile '$work/cert.pem' -in '$work/changed.exe' >/dev/null 2>&1"
QV_SIGN_CERT=$work/cert.pem release --out "$work/half" >/dev/null 2>&1
check "a certificate without its key is refused" test $? -eq 1

# A .wxs whose actions wixl drops or misorders fails the release, and leaves no package.
while IFS='|' read -r what from to; do
  sed "s#$from#$to#" "$packaging/quorven-link.wxs" >"$work/mutant.wxs"
  check "the mutant differs: $what" bash -c "! cmp -s '$packaging/quorven-link.wxs' '$work/mutant.wxs'"
  release --out "$work/mutant" --wxs "$work/mutant.wxs" >"$work/mutant.out" 2>&1
  check "a release with $what fails" test $? -ne 0
  check "and leaves no MSI: $what" test ! -e "$work/mutant/quorven-link-$version-x64.msi"
done <<'EOF'
an exe run from a directory (type 34)|<CustomAction Id="FindNetsh" Property="QV_NETSH" Value="\[System64Folder\]netsh.exe"/>|<CustomAction Id="FindNetsh" Directory="INSTALLDIR" ExeCommand="netsh.exe"/>
a custom action without a number|<Custom Action="FirewallRuleAdd" Sequence="6520">|<Custom Action="FirewallRuleAdd">
RemoveExistingProducts after InstallFiles|<RemoveExistingProducts Sequence="1410"/>|<RemoveExistingProducts Sequence="6590"/>
a non-advertised shortcut|Advertise="yes"|Advertise="no"
EOF

finish_tests
