#!/usr/bin/env python3
"""Makes the Windows release of QUORVEN Link from a built quorven-link.exe, into one folder:

  quorven-link.exe                     stripped, signed when a certificate is given
  quorven-link.exe.debug               its debug information (gdb finds it by the debug link)
  quorven-link-X.Y.Z-x64.msi           the installer (wixl), signed when a certificate is given
  quorven-link-X.Y.Z-x64-portable.zip  the exe, a user's README.txt and the licences
  SHA256SUMS                           of the four, as sha256sum -c reads them

  make_release.py --exe EXE --version X.Y.Z --out DIR [--objcopy OBJCOPY] [--wxs WXS]

QV_SIGN_CERT and QV_SIGN_KEY (PEM files; QV_SIGN_PASS for an encrypted key) sign the exe and
the MSI with osslsigncode, and each signature is verified before the step ends; without them
both stay unsigned and the output says so. wixl output that warns, or a package whose tables
lack what the .wxs asks for (msi_tables.py), fails the release.
"""
import argparse
import hashlib
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import time
import uuid
import zipfile

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(HERE))
import msi_tables  # noqa: E402

PRODUCT = "QUORVEN Link"
EXE = "quorven-link.exe"
LICENCES = {  # name in the release -> where it comes from
    "Righteous-OFL.txt": ROOT / "resources" / "OFL.txt",
    "mingw-w64-runtime.txt": pathlib.Path("/usr/share/doc/mingw-w64-x86-64-dev/copyright"),
}


def die(message):
    print(f"make_release: {message}", file=sys.stderr)
    sys.exit(1)


def run(command, what, cwd=None, env=None):
    result = subprocess.run(command, capture_output=True, text=True, cwd=cwd, env=env)
    if result.returncode != 0:
        die(f"{what} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    return result.stdout + result.stderr


def upgrade_code(wxs):
    match = re.search(r'UpgradeCode="([0-9A-Fa-f-]{36})"', wxs.read_text())
    if not match:
        die(f"{wxs} has no UpgradeCode")
    return match.group(1)


def product_code(upgrade, version):
    # One ProductCode per x.y.z: a second package of the same version is then the same
    # product, which Windows Installer refuses to install beside the first.
    return str(uuid.uuid5(uuid.UUID(upgrade), f"{PRODUCT} {version}")).upper()


def link_time(exe):
    """The PE header's time stamp, which the linker wrote."""
    data = exe.read_bytes()
    header = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from("<I", data, header + 8)[0]


def strip(objcopy, exe, built_at, out):
    debug = out / (EXE + ".debug")
    stripped = out / EXE
    # objcopy stamps its output with the time it runs unless SOURCE_DATE_EPOCH says otherwise.
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(built_at))
    run([objcopy, "--only-keep-debug", str(exe), str(debug)], "objcopy --only-keep-debug", env=env)
    # The debug link names the file without its folder, so it is added from beside it.
    run([objcopy, "--strip-all", f"--add-gnu-debuglink={debug.name}", str(exe.resolve()), EXE], "objcopy --strip-all",
        cwd=out, env=env)
    return stripped


def signing():
    cert, key = os.environ.get("QV_SIGN_CERT", ""), os.environ.get("QV_SIGN_KEY", "")
    if bool(cert) != bool(key):
        die("QV_SIGN_CERT and QV_SIGN_KEY go together: give both or neither")
    return (cert, key) if cert else None


def sign(path, credentials):
    cert, key = credentials
    signed = path.with_name(path.name + ".signed")
    command = ["osslsigncode", "sign", "-certs", cert, "-key", key, "-h", "sha256", "-n", PRODUCT]
    if os.environ.get("QV_SIGN_PASS"):
        command += ["-pass", os.environ["QV_SIGN_PASS"]]
    run(command + ["-in", str(path), "-out", str(signed)], f"signing {path.name}")
    signed.replace(path)
    # A self-signed or private certificate is its own authority here; a certificate from a
    # public authority verifies against the chain given in the same file.
    run(["osslsigncode", "verify", "-CAfile", cert, "-in", str(path)], f"verifying the signature of {path.name}")
    print(f"signed and verified: {path.name}")


def build_msi(wxs, exe, version, out):
    stage = out / "msi-stage"  # wixl takes Source paths relative to the .wxs
    shutil.rmtree(stage, ignore_errors=True)
    stage.mkdir()
    shutil.copy(wxs, stage / wxs.name)
    shutil.copy(exe, stage / EXE)
    shutil.copy(ROOT / "resources" / "quorven-link.ico", stage / "quorven-link.ico")
    for name, source in LICENCES.items():
        shutil.copy(source, stage / name)
    msi = out / f"quorven-link-{version}-x64.msi"
    code = product_code(upgrade_code(wxs), version)
    command = ["wixl", "-a", "x64", "-D", f"Version={version}", "-D", f"ProductCode={code}", "-o", str(msi.resolve()),
               wxs.name]
    result = subprocess.run(command, cwd=stage, capture_output=True, text=True)
    output = (result.stdout + result.stderr).strip()
    # wixl reports what it could not build as WARNING, CRITICAL or a bare message, and often
    # still exits 0: any word from it is a failure.
    if result.returncode != 0 or output:
        msi.unlink(missing_ok=True)
        die(f"wixl did not build the package cleanly ({result.returncode}):\n{output}")
    found = list(msi_tables.problems(str(msi), str(stage / wxs.name)))
    if found:
        msi.unlink(missing_ok=True)
        die("the package lacks what the .wxs asks for:\n" + "\n".join(found))
    shutil.rmtree(stage)
    return msi


def build_zip(exe, version, built_at, out):
    path = out / f"quorven-link-{version}-x64-portable.zip"
    folder = f"quorven-link-{version}"
    stamp = time.gmtime(max(built_at, 315532800))[:6]  # a zip cannot date before 1980
    members = [(EXE, exe.read_bytes()), ("README.txt", user_readme(version))]
    members += [(f"licences/{name}", source.read_bytes()) for name, source in LICENCES.items()]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in members:
            entry = zipfile.ZipInfo(f"{folder}/{name}", date_time=stamp)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.external_attr = 0o644 << 16
            archive.writestr(entry, data)
    return path


def user_readme(version):
    """The zip's README: for the user who unpacked it, not the developers' README.md; with
    Windows line ends, so that any Notepad shows its lines."""
    text = (HERE / "README-portable.txt").read_text(encoding="utf-8")
    text = text.replace("{VERSION}", version)
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")


def write_sums(paths, out):
    lines = [f"{hashlib.sha256(p.read_bytes()).hexdigest()}  {p.name}\n" for p in paths]
    (out / "SHA256SUMS").write_text("".join(lines))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--exe", required=True, type=pathlib.Path)
    parser.add_argument("--version", required=True, help="x.y.z, as Windows Installer compares it")
    parser.add_argument("--out", required=True, type=pathlib.Path)
    parser.add_argument("--objcopy", default="x86_64-w64-mingw32-objcopy")
    parser.add_argument("--wxs", default=HERE / "quorven-link.wxs", type=pathlib.Path)
    args = parser.parse_args()
    if not re.fullmatch(r"\d+\.\d+\.\d+", args.version):
        print(f"make_release: the version must be x.y.z, not {args.version}", file=sys.stderr)
        return 2
    credentials = signing()
    args.out.mkdir(parents=True, exist_ok=True)
    # The release's files are dated by the build (SOURCE_DATE_EPOCH, else the link time), so the
    # same build gives the same exe and zip.
    built_at = int(os.environ.get("SOURCE_DATE_EPOCH") or link_time(args.exe))
    exe = strip(args.objcopy, args.exe, built_at, args.out)
    if credentials:
        sign(exe, credentials)
    msi = build_msi(args.wxs.resolve(), exe, args.version, args.out)
    if credentials:
        sign(msi, credentials)
    else:
        print("unsigned: QV_SIGN_CERT and QV_SIGN_KEY are not set, so the exe and the MSI are not signed")
    archive = build_zip(exe, args.version, built_at, args.out)
    write_sums([exe, exe.with_name(EXE + ".debug"), msi, archive], args.out)
    for path in sorted(args.out.iterdir()):
        if path.is_file():
            print(f"{path.stat().st_size:>10}  {path}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
