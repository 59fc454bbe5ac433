"""scripts/view-model.sh headless: a model 0.15 units tall in the blob's place gives a
screenshot of the demo and a clean exit; a model it can't show gives one line on standard
error, status 1 and no screenshot, before any demo starts.

Runs the script on the build's own targets (VIEW_MODEL_PREBUILT=1), each case in a folder of
its own.
"""

import argparse
import os
import struct
import subprocess
import sys
import tempfile

TIMEOUT = 300

# A textured two-material pyramid 0.15 tall, in metres as a scan would be.
PYRAMID = """mtllib pyramid.mtl
v -0.05 0 -0.05
v 0.05 0 -0.05
v 0.05 0 0.05
v -0.05 0 0.05
v 0 0.15 0
vt 0 0
vt 1 0
vt 0.5 1
usemtl stone
f 1/1 2/2 5/3
f 2/1 3/2 5/3
usemtl moss
f 3/1 4/2 5/3
f 4/1 1/2 5/3
f 1/1 4/2 3/3 2/1
"""
MTL = "newmtl stone\nKd 0.8 0.8 0.7\nmap_Kd stone.png\nnewmtl moss\nKd 0.2 0.7 0.2\n"

# name -> files of the case (the model is model.obj, absent when not given)
BAD = {
    "no file": {},
    "not an OBJ": {"model.obj": b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"},
    "zero height": {"model.obj": b"v 0 1 0\nv 1 1 0\nv 0 1 1\nf 1 2 3\n"},
    "no positions": {"model.obj": b"o nothing\n"},
    "missing library": {"model.obj": PYRAMID.encode()},
    "missing texture": {"model.obj": PYRAMID.encode(), "pyramid.mtl": MTL.encode()},
}


def run(args, folder, model, shot):
    env = dict(os.environ)
    env.update(RUN_HEADLESS="1", VIEW_MODEL_PREBUILT="1", BUILD_DIR=args.build_dir,
               RUN_SECONDS="0")
    # Leaks are the other end-to-end tests' concern; here the script's outcome is.
    env["ASAN_OPTIONS"] = "detect_leaks=0:verify_asan_link_order=0"
    return subprocess.run([args.script, model, shot], cwd=folder, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)


def write(folder, files):
    for name, content in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--build-dir", required=True)
    args = parser.parse_args()
    args.script = os.path.abspath(args.script)
    args.build_dir = os.path.abspath(args.build_dir)
    failures = []

    with tempfile.TemporaryDirectory() as folder:
        # No image: the demo shows white for it, as for any texture it can't decode.
        write(folder, {"model.obj": PYRAMID.encode(), "pyramid.mtl": MTL.encode(),
                       "stone.png": b"not an image"})
        shot = os.path.join(folder, "shot.png")
        result = run(args, folder, "model.obj", shot)
        if result.returncode != 0:
            failures.append("good model: status %d\n%s" % (result.returncode,
                                                           result.stderr.decode()))
        elif not os.path.exists(shot):
            failures.append("good model: no screenshot")
        else:
            with open(shot, "rb") as f:
                head = f.read(24)
            size = struct.unpack(">II", head[16:24])
            if head[:8] != b"\x89PNG\r\n\x1a\n" or size != (800, 600):
                failures.append("good model: the screenshot is no 800x600 PNG")

    for name, files in BAD.items():
        with tempfile.TemporaryDirectory() as folder:
            write(folder, files)
            shot = os.path.join(folder, "shot.png")
            result = run(args, folder, "model.obj", shot)
            lines = result.stderr.decode(errors="replace").splitlines()
            if result.returncode != 1:
                failures.append("%s: status %d" % (name, result.returncode))
            if len(lines) != 1 or not lines[0].startswith("view-model: "):
                failures.append("%s: standard error is not one line: %r" % (name, lines))
            if os.path.exists(shot) or b"run: demo" in result.stdout:
                failures.append("%s: the demo ran" % name)

    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
