#!/usr/bin/env python3
"""Writes a copy of quillent.exe that is another version of it: the version
resource's numbers and every "A.B.C.D" text of the old version (its
messages' and its resource's) say the new one, of the same length.

  bump_version.py IN.exe OUT.exe NEW_VERSION
"""
import struct
import sys

SIGNATURE = struct.pack("<I", 0xFEEF04BD)


def numbers(version):
    a, b, c, d = (int(x) for x in version.split("."))
    return struct.pack("<II", a << 16 | b, c << 16 | d)


def main(src, dst, new):
    data = bytearray(open(src, "rb").read())
    at = data.find(SIGNATURE)
    ms, ls = struct.unpack_from("<II", data, at + 8)
    old = "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    if len(old) != len(new):
        raise SystemExit("bump_version: %s and %s differ in length" % (old, new))
    # File and product version, each as two 32-bit numbers.
    data[at + 8:at + 16] = numbers(new)
    data[at + 16:at + 24] = numbers(new)
    out = bytes(data)
    for encoding in ("ascii", "utf-16-le"):
        out = out.replace(old.encode(encoding), new.encode(encoding))
    open(dst, "wb").write(out)


if __name__ == "__main__":
    main(*sys.argv[1:])
