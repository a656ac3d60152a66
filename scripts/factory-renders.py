#!/usr/bin/env python3
"""Renders every factory preset through a built bundle, and compares two folders of such renders.

  factory-renders.py render HOST BUNDLE OUTDIR [--rate HZ] [--block N] [--seconds S] [--signal NAME]
  factory-renders.py compare DIR_A DIR_B [--limit-db DB]

render runs qv_testhost (HOST) once per row of src/plugin/FactoryPresets.h, the rows read from that
header, into OUTDIR/preset<row>-<rate>-<block>-<signal>.wav. compare reports, per file present in
DIR_A, "bit-identical" or the difference's RMS and peak in dB relative to A's own RMS and peak; it
exits 1 when a file is missing or its worse figure is above the limit (default -90 dB).

Renders made with one build of this tool and two builds of the plug-in show whether a change to the
engine moved what is heard, e.g. a build of main and a branch's build.
"""
import argparse
import array
import math
import os
import re
import struct
import subprocess
import sys

HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "plugin", "FactoryPresets.h")

# The FactoryPreset fields after the name, in declaration order, by parameter id.
FIELD_IDS = ["room_width_m", "room_depth_m", "room_height_m", "decay_s", "surfaces", "diffusion_pct",
             "predelay_ms", "source_x_m", "source_y_m", "source_height_m", "source_width_m",
             "listener_x_m", "listener_y_m", "listener_height_m", "mix_pct"]


def number(text):
    return float(text.strip().rstrip("f"))


def factory_rows(path=HEADER):
    """The factory rows in order, each a list of (id, plain value)."""
    text = open(path, encoding="utf-8").read()
    rooms = {}
    for m in re.finditer(r"FactoryPreset\s+(k\w+)\s*\{\s*\"[^\"]*\"\s*,([^}]*)\}", text):
        values = [number(v) for v in m.group(2).split(",") if v.strip()]
        if len(values) != len(FIELD_IDS):
            sys.exit(f"cannot read factory room {m.group(1)}: {len(values)} values")
        rooms[m.group(1)] = values
    table = re.search(r"kFactoryPresets\s*\{\s*\{(.*?)\}\s*\};", text, re.S)
    if not table or not rooms:
        sys.exit(f"cannot find the factory table in {path}")
    rows = []
    for entry in re.finditer(r"withMix\s*\(\s*detail::(k\w+)\s*,\s*\"[^\"]*\"\s*,\s*([-\d.f]+)\s*\)|detail::(k\w+)",
                             table.group(1)):
        if entry.group(1):
            values = rooms[entry.group(1)][:-1] + [number(entry.group(2))]
        else:
            values = rooms[entry.group(3)]
        rows.append(list(zip(FIELD_IDS, values)))
    return rows


def render(args):
    os.makedirs(args.outdir, exist_ok=True)
    failed = 0
    for index, row in enumerate(factory_rows()):
        out = os.path.join(args.outdir, f"preset{index}-{args.rate}-{args.block}-{args.signal}.wav")
        cmd = [args.host, "render", args.bundle, "--out", out, "--rate", str(args.rate), "--block", str(args.block),
               "--seconds", str(args.seconds), "--signal", args.signal]
        for pid, value in row:
            cmd += ["--param", f"{pid}={value!r}"]
        result = subprocess.run(cmd, capture_output=True, text=True)
        if result.returncode != 0:
            failed += 1
            print(f"preset {index}: render failed: {result.stderr.strip()}")
    print(f"rendered {len(factory_rows()) - failed} factory presets into {args.outdir}")
    return 1 if failed else 0


def read_float_wav(path):
    data = open(path, "rb").read()
    pos, samples = 12, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if cid == b"data":
            samples = array.array("f")
            samples.frombytes(data[pos + 8:pos + 8 + size])
        pos += 8 + size + (size & 1)
    if samples is None:
        raise ValueError(f"{path}: no data chunk")
    return data, samples


def compare(args):
    worst, bad = -math.inf, 0
    for name in sorted(os.listdir(args.a)):
        pa, pb = os.path.join(args.a, name), os.path.join(args.b, name)
        if not os.path.exists(pb):
            print(f"{name}: missing in {args.b}")
            bad += 1
            continue
        raw_a, a = read_float_wav(pa)
        raw_b, b = read_float_wav(pb)
        if raw_a == raw_b:
            print(f"{name}: bit-identical")
            continue
        err = ref = peak_err = peak_ref = 0.0
        for x, y in zip(a, b):
            e = x - y
            err += e * e
            ref += x * x
            peak_err = max(peak_err, abs(e))
            peak_ref = max(peak_ref, abs(x))
        if len(a) != len(b) or ref == 0.0 or peak_ref == 0.0:
            print(f"{name}: differs (lengths {len(a)} and {len(b)}, or A is silent)")
            bad += 1
            continue
        rms_db = 10 * math.log10(err / ref) if err > 0 else -math.inf
        peak_db = 20 * math.log10(peak_err / peak_ref) if peak_err > 0 else -math.inf
        worst = max(worst, rms_db, peak_db)
        over = max(rms_db, peak_db) > args.limit_db
        bad += over
        print(f"{name}: differs: rms {rms_db:.1f} dB, peak {peak_db:.1f} dB{' (over the limit)' if over else ''}")
    print(f"compared {len(os.listdir(args.a))} renders; worst difference "
          + ("none (all bit-identical)" if worst == -math.inf else f"{worst:.1f} dB") + f"; {bad} over the limit")
    return 1 if bad else 0


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = p.add_subparsers(dest="command", required=True)
    r = sub.add_parser("render")
    r.add_argument("host")
    r.add_argument("bundle")
    r.add_argument("outdir")
    r.add_argument("--rate", type=int, default=48000)
    r.add_argument("--block", type=int, default=512)
    r.add_argument("--seconds", type=float, default=6.0)
    r.add_argument("--signal", default="clicks")
    c = sub.add_parser("compare")
    c.add_argument("a")
    c.add_argument("b")
    c.add_argument("--limit-db", type=float, default=-90.0)
    args = p.parse_args()
    return render(args) if args.command == "render" else compare(args)


if __name__ == "__main__":
    sys.exit(main())
