#!/usr/bin/env python3
"""Packs the extension into a CRX3 file and writes the browsers' update
manifest beside it, signed with an RSA key in a PEM file (openssl does the
key work: nothing beyond Python's standard library and openssl is needed).

  pack_crx.py id KEY                      print the extension identifier of KEY
  pack_crx.py pack KEY SRC OUT.crx OUT.xml CODEBASE_URL
                                          pack SRC, write the update manifest,
                                          print the identifier
  pack_crx.py update-xml ID VERSION CODEBASE_URL OUT.xml
                                          an update manifest for a packed file
  pack_crx.py new-key KEY                 make a 2048-bit RSA key, once

Every failure ends with a message on stderr and exit code 1, and leaves no
half-written file.
"""
import hashlib
import io
import json
import os
import struct
import subprocess
import sys
import tempfile
import zipfile
from xml.sax.saxutils import quoteattr

# What in the extension folder is not the extension: build rules, the node
# test runner's package files; dot files (editors, version control) too.
EXCLUDED_NAMES = {"CMakeLists.txt", "package.json", "package-lock.json", "node_modules"}
# One time for every entry, so that the same tree gives the same bytes.
ZIP_TIME = (2020, 1, 1, 0, 0, 0)
SIGNATURE_CONTEXT = b"CRX3 SignedData\x00"


class PackError(Exception):
    pass


def openssl(args, data=None):
    try:
        done = subprocess.run(["openssl"] + args, input=data, capture_output=True)
    except FileNotFoundError:
        raise PackError("openssl is not installed")
    if done.returncode != 0:
        raise PackError(done.stderr.decode(errors="replace").strip() or "openssl failed")
    return done.stdout


def public_key_der(key_path):
    if not os.path.isfile(key_path):
        raise PackError("extension key %s does not exist" % key_path)
    try:
        openssl(["rsa", "-in", key_path, "-noout", "-passin", "pass:"])
        return openssl(["pkey", "-in", key_path, "-pubout", "-outform", "DER", "-passin", "pass:"])
    except PackError:
        raise PackError("extension key %s is not an unencrypted RSA private key in PEM form" % key_path)


def extension_id(der):
    digest = hashlib.sha256(der).hexdigest()[:32]
    return "".join(chr(ord("a") + int(c, 16)) for c in digest)


def varint(n):
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        out.append(b | (0x80 if n else 0))
        if not n:
            return bytes(out)


def field(number, payload):
    """A length-delimited protobuf field."""
    return varint(number << 3 | 2) + varint(len(payload)) + payload


def packed_manifest(data):
    """The manifest without the development key: a packed extension's
    identity is the key it is signed with."""
    manifest = json.loads(data.decode("utf-8"))
    manifest.pop("key", None)
    if "version" not in manifest:
        raise PackError("manifest.json has no version")
    return (json.dumps(manifest, indent=2, ensure_ascii=False) + "\n").encode("utf-8"), manifest["version"]


def zip_tree(src):
    entries = []
    for dirpath, dirnames, filenames in os.walk(src):
        dirnames[:] = sorted(d for d in dirnames if not d.startswith(".") and d not in EXCLUDED_NAMES)
        for name in sorted(filenames):
            if name.startswith(".") or name in EXCLUDED_NAMES:
                continue
            full = os.path.join(dirpath, name)
            entries.append((os.path.relpath(full, src).replace(os.sep, "/"), full))
    if not any(rel == "manifest.json" for rel, _ in entries):
        raise PackError("%s has no manifest.json" % src)
    buffer = io.BytesIO()
    version = None
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for rel, full in entries:
            with open(full, "rb") as f:
                data = f.read()
            if rel == "manifest.json":
                data, version = packed_manifest(data)
            info = zipfile.ZipInfo(rel, ZIP_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            archive.writestr(info, data)
    return buffer.getvalue(), version


def crx3(key_path, der, archive):
    signed_data = field(1, hashlib.sha256(der).digest()[:16])
    message = SIGNATURE_CONTEXT + struct.pack("<I", len(signed_data)) + signed_data + archive
    signature = openssl(["dgst", "-sha256", "-sign", key_path, "-passin", "pass:"], message)
    # CrxFileHeader: sha256_with_rsa (2) {public_key (1), signature (2)},
    # signed_header_data (10000).
    header = field(2, field(1, der) + field(2, signature)) + field(10000, signed_data)
    return b"Cr24" + struct.pack("<II", 3, len(header)) + header + archive


def update_xml(ext_id, version, codebase):
    return ("<?xml version='1.0' encoding='UTF-8'?>\n"
            "<gupdate xmlns='http://www.google.com/update2/response' protocol='2.0'>\n"
            "  <app appid=%s>\n"
            "    <updatecheck codebase=%s version=%s />\n"
            "  </app>\n"
            "</gupdate>\n" % (quoteattr(ext_id), quoteattr(codebase), quoteattr(version))).encode("utf-8")


def write_atomically(path, data, mode=0o644):
    folder = os.path.dirname(os.path.abspath(path))
    os.makedirs(folder, exist_ok=True)
    fd, tmp = tempfile.mkstemp(dir=folder, prefix=".pack-")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.chmod(tmp, mode)
        os.replace(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise


def main(argv):
    if len(argv) == 3 and argv[1] == "id":
        print(extension_id(public_key_der(argv[2])))
    elif len(argv) == 3 and argv[1] == "new-key":
        if not os.path.exists(argv[2]):
            pem = openssl(["genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"])
            write_atomically(argv[2], pem, 0o600)
    elif len(argv) == 7 and argv[1] == "pack":
        key, src, out_crx, out_xml, codebase = argv[2:]
        der = public_key_der(key)
        archive, version = zip_tree(src)
        ext_id = extension_id(der)
        write_atomically(out_crx, crx3(key, der, archive))
        write_atomically(out_xml, update_xml(ext_id, version, codebase))
        print("extension %s, version %s: %s" % (ext_id, version, out_crx))
    elif len(argv) == 6 and argv[1] == "update-xml":
        write_atomically(argv[5], update_xml(argv[2], argv[3], argv[4]))
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except PackError as e:
        sys.stderr.write("pack_crx: %s\n" % e)
        sys.exit(1)
