#!/usr/bin/env python3
"""Makes one table of the RESULT lines benchmarks print.

  result_table.py [LOG...]     (standard input without files)

A line is RESULT|bench/measure|unit|quillent min|quillent median|baseline min|
baseline median|ratio of medians|goal, the goal "-" or a comparison with the
ratio such as "<= 1.3". Other lines are skipped; "FAILED|name|why" lines
(from bench/run.sh) are listed under the table.
"""
import sys


def verdict(ratio, goal):
    parts = goal.split()
    if len(parts) != 2:
        return ""
    try:
        value, limit = float(ratio), float(parts[1])
    except ValueError:
        return ""
    checks = {"<=": value <= limit, "<": value < limit, ">=": value >= limit, ">": value > limit}
    if parts[0] not in checks:
        return ""
    return "met" if checks[parts[0]] else "NOT MET"


def main():
    files = [open(name, errors="replace") for name in sys.argv[1:]] or [sys.stdin]
    rows, failed = [], []
    for f in files:
        for line in f:
            line = line.strip().replace("\r", "")
            at = line.find("RESULT|")
            if at >= 0:
                fields = line[at:].split("|")[1:]
                if len(fields) == 8:
                    rows.append(fields + [verdict(fields[6], fields[7])])
            elif line.startswith("FAILED|"):
                failed.append(line.split("|", 2)[1:])
    head = ["measure", "unit", "quillent min", "quillent median", "baseline min", "baseline median",
            "ratio", "goal", ""]
    widths = [max(len(r[i]) for r in rows + [head]) for i in range(len(head))]
    def show(r):
        cells = [r[i].ljust(widths[i]) if i in (0, 1, 7, 8) else r[i].rjust(widths[i]) for i in range(len(r))]
        print("  ".join(cells).rstrip())
    show(head)
    print("  ".join("-" * w for w in widths).rstrip())
    for r in rows:
        show(r)
    for name, why in (f + [""] * (2 - len(f)) for f in failed):
        print(f"{name}: failed ({why})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
