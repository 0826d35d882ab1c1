#!/usr/bin/env python3
"""Builds the per-machine package with wixl.

  build_msi.py WXS QUILLENT_EXE ACTIONS_DLL EXTENSION_IDS OUT.msi [EXPECTED_VERSION]

The package's version is the one in quillent.exe's version resource; with
EXPECTED_VERSION given, another one stops the build. Each version has a
product code of its own (derived from the version), so that the same
version always is the same product and a newer one replaces it.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import uuid

# The package's fixed upgrade code (quillent.wxs): its product codes are
# derived from it.
UPGRADE_CODE = uuid.UUID("6B0C2E6A-3F4D-4E51-9A7B-2C8D1E0F4A36")
# The manifest quillent.exe writes beside itself goes with the program
# (install mode 2: on removal).
REMOVE_FILE_TABLE = ("FileKey\tComponent_\tFileName\tDirProperty\tInstallMode\n"
                     "s72\ts72\tL255\ts72\ti2\n"
                     "RemoveFile\tFileKey\n"
                     "HostManifest\tProgram\tcom.quillent.helper.json\tINSTALLFOLDER\t2\n")
FIXED_FILE_INFO_SIGNATURE = struct.pack("<I", 0xFEEF04BD)


def file_version(exe):
    with open(exe, "rb") as f:
        data = f.read()
    at = data.find(FIXED_FILE_INFO_SIGNATURE)
    if at < 0:
        raise SystemExit("build_msi: %s has no version resource" % exe)
    ms, ls = struct.unpack_from("<II", data, at + 8)
    return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)


def product_code(version):
    return str(uuid.uuid5(UPGRADE_CODE, "quillent " + version)).upper()


def secure_properties(msi):
    """The properties wixl already listed as secure."""
    table = subprocess.run(["msiinfo", "export", msi, "Property"], capture_output=True, text=True).stdout
    for line in table.splitlines():
        name, _, value = line.partition("\t")
        if name == "SecureCustomProperties":
            return [p for p in value.strip().split(";") if p]
    return []


def upgrade_ceiling(version):
    """The lowest version Windows Installer counts as newer than this one:
    it compares the first three parts only."""
    a, b, c, _ = (int(x) for x in version.split("."))
    return "%d.%d.%d.0" % (a, b, c + 1)


def main(argv):
    if len(argv) not in (6, 7):
        sys.stderr.write(__doc__)
        return 2
    wxs, exe, dll, ids, out = argv[1:6]
    version = file_version(exe)
    if len(argv) == 7 and version != argv[6]:
        raise SystemExit("build_msi: %s carries version %s, the build says %s" % (exe, version, argv[6]))
    folder = os.path.dirname(os.path.abspath(out))
    with tempfile.TemporaryDirectory(dir=folder, prefix=".msi-") as scratch:
        # wixl finds the package's files by relative names only.
        shutil.copyfile(exe, os.path.join(scratch, "quillent.exe"))
        shutil.copyfile(dll, os.path.join(scratch, "quillent_msi_actions.dll"))
        shutil.copyfile(wxs, os.path.join(scratch, "quillent.wxs"))
        defines = {
            "Version": version,
            "ProductCode": product_code(version),
            "UpgradeCeiling": upgrade_ceiling(version),
            "ExePath": "quillent.exe",
            "ActionsDll": "quillent_msi_actions.dll",
            "ExtensionIds": ids,
        }
        cmd = ["wixl", "-a", "x86", "-o", "quillent.msi"]
        for name, value in defines.items():
            cmd += ["-D", "%s=%s" % (name, value)]
        done = subprocess.run(cmd + ["quillent.wxs"], cwd=scratch, capture_output=True, text=True)
        built = os.path.join(scratch, "quillent.msi")
        if done.returncode != 0 or not os.path.isfile(built):
            raise SystemExit("build_msi: wixl failed:\n" + done.stderr)
        idt = os.path.join(scratch, "RemoveFile.idt")
        with open(idt, "w", newline="\r\n") as f:
            f.write(REMOVE_FILE_TABLE)
        # EXTENSION_IDS reaches the installation's server side also in a
        # managed installation started by a user (wixl has no Secure
        # attribute for properties).
        secure = "UPDATE `Property` SET `Value` = '%s' WHERE `Property` = 'SecureCustomProperties'" % (
            ";".join(["EXTENSION_IDS"] + secure_properties(built)))
        done = subprocess.run(["msibuild", built, "-i", idt, "-q", secure], capture_output=True, text=True)
        if done.returncode != 0:
            raise SystemExit("build_msi: msibuild failed:\n" + done.stderr)
        os.replace(built, out)
    print("quillent %s: %s" % (version, out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
