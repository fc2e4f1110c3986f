#!/usr/bin/env python3
"""Runs a real tool in place of itself and records how long it was busy.

Installed (by scripts/bench-render.sh) as a tool of a bench tool directory, under the tool's own
name; the real program is given by KESTROVA_BENCH_REAL_<NAME>. Each run appends one line to
KESTROVA_BENCH_LOG: the stage, the wall seconds and the CPU seconds (user + system, children
included). Streams pass straight through, so the render sees the real tool."""
import os
import sys
import time

name = os.path.basename(sys.argv[0])
real = os.environ["KESTROVA_BENCH_REAL_" + name.upper().replace("-", "_")]
args = sys.argv[1:]
joined = " ".join(args)
if name != "ffmpeg":
    stage = "runner"
elif "image2pipe" in joined:
    stage = "extract"
elif "-frames:v" in args and "-an" in args:
    stage = "encode"
elif ".ffconcat" in joined:
    stage = "assemble"
else:
    stage = "other"

start = time.monotonic()
pid = os.fork()
if pid == 0:
    os.execv(real, [real] + args)
_, status, usage = os.wait4(pid, 0)
wall = time.monotonic() - start
with open(os.environ["KESTROVA_BENCH_LOG"], "a") as log:
    log.write(f"{stage} {wall:.3f} {usage.ru_utime + usage.ru_stime:.3f}\n")
sys.exit(os.waitstatus_to_exitcode(status) if os.WIFEXITED(status) else 1)
