#!/usr/bin/env python3
# SPDX-License-Identifier: Zlib
"""Writes a deb-src entry made from the machine's own binary sources.

The entry copies every enabled binary source that zlib1g comes from (the
URIs apt-cache policy names), with its suites, components and key, as the
type deb-src, into the deb822 file given as the argument. Nothing here
names an archive: whatever mirror, proxy or release the machine uses, the
source entry is the same one.
"""

import glob
import re
import subprocess
import sys


def origins(package):
    """The archive URIs that apt takes package from."""
    text = subprocess.run(["apt-cache", "policy", package], capture_output=True, text=True).stdout
    uris = set()
    for line in text.splitlines():
        m = re.match(r"\s+\d+\s+(\S+://\S+)\s+\S+\s+\S+\s+Packages$", line)
        if m:
            uris.add(m.group(1).rstrip("/"))
    return uris


def deb822_stanzas(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for block in re.split(r"\n\s*\n", text):
        fields, key = {}, None
        for line in block.splitlines():
            if line.startswith("#") or not line.strip():
                continue
            if line[0] in " \t" and key:
                fields[key] += "\n" + line
                continue
            key, _, value = line.partition(":")
            key = key.strip()
            fields[key] = value.strip()
        if fields:
            yield fields


def one_line_entries(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            m = re.match(r"deb\s+(?:\[([^\]]*)\]\s+)?(\S+)\s+(\S+)\s*(.*)$", line)
            if not m:
                continue
            options = dict(o.split("=", 1) for o in (m.group(1) or "").split() if "=" in o)
            fields = {"URIs": m.group(2), "Suites": m.group(3), "Components": m.group(4)}
            if "signed-by" in options:
                fields["Signed-By"] = options["signed-by"]
            if "arch" in options:
                fields["Architectures"] = options["arch"]
            fields["Types"] = "deb"
            yield fields


def main():
    out = sys.argv[1]
    wanted = origins("zlib1g")
    if not wanted:
        sys.exit("setup: apt knows no source of zlib1g; configure apt's binary sources first")
    stanzas = []
    files = sorted(glob.glob("/etc/apt/sources.list.d/*.sources"))
    for path in files:
        if path == out:
            continue
        stanzas += list(deb822_stanzas(path))
    for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
        try:
            stanzas += list(one_line_entries(path))
        except FileNotFoundError:
            pass
    kept = []
    for s in stanzas:
        if s.get("Enabled", "yes").lower() == "no" or "deb" not in s.get("Types", "").split():
            continue
        if not set(u.rstrip("/") for u in s.get("URIs", "").split()) & wanted:
            continue
        entry = {"Types": "deb-src"}
        for key in ("URIs", "Suites", "Components", "Signed-By", "Trusted", "Check-Valid-Until"):
            if key in s:
                entry[key] = s[key]
        kept.append(entry)
    if not kept:
        sys.exit("setup: no binary source of zlib1g found in /etc/apt")
    with open(out, "w", encoding="utf-8") as f:
        f.write("# Written by sfxstub's scripts/setup.sh: the machine's own binary sources as deb-src.\n")
        f.write("\n\n".join("\n".join(f"{k}: {v}" for k, v in e.items()) for e in kept) + "\n")
    print(f"setup: wrote {out} ({len(kept)} source entries)")


if __name__ == "__main__":
    main()
