"""scripts/view-model.sh headless: a model 0.15 units tall in the blob's place gives a
screenshot of the demo and a clean exit; so does the checkout's own blob, whose screenshot goes
where scripts/run.sh puts its own. A missing MTL library or texture gives one warning and the
picture the demo draws for such a file. --sheet gives four labelled sides in one picture, the
front of a model authored front to +z first and its back third. A model it can't show gives
one line on standard error, status 1 and no screenshot, before any demo starts.

Runs the script on the build's own targets (VIEW_MODEL_PREBUILT=1), each case in a folder of
its own.
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile

TIMEOUT = 300
ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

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
# Without its library line: the faces have no material, as when the library is missing.
PYRAMID_BARE = PYRAMID.replace("mtllib pyramid.mtl\n", "")

# A box in two halves authored front to +z: the back half (z < 0) first, which the demo makes
# grey, the front half green.
HALVES = "mtllib halves.mtl\n" + "".join(
    "v -1 0 %d\nv 1 0 %d\nv 1 2 %d\nv -1 2 %d\n" % (z, z, z, z) for z in (-1, 0, 1)) + (
    "usemtl back\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\nf 4 3 2 1\n"
    "usemtl front\nf 5 6 10 9\nf 6 7 11 10\nf 7 8 12 11\nf 8 5 9 12\nf 9 10 11 12\n")
HALVES_MTL = "newmtl back\nKd 0.8 0.8 0.8\nnewmtl front\nKd 0.05 0.9 0.05\n"

# name -> (options, files of the case; the model is model.obj, absent when not given)
BAD = {
    "no file": ([], {}),
    "not an OBJ": ([], {"model.obj": b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"}),
    "zero height": ([], {"model.obj": b"v 0 1 0\nv 1 1 0\nv 0 1 1\nf 1 2 3\n"}),
    "no positions": ([], {"model.obj": b"o nothing\n"}),
    "front along up": (["--up", "+z", "--front", "-z"], {"model.obj": PYRAMID_BARE.encode()}),
    "no such axis": (["--up", "up"], {"model.obj": PYRAMID_BARE.encode()}),
    "no number": (["--turn", "half"], {"model.obj": PYRAMID_BARE.encode()}),
}


def run(args, folder, argv, script=None, env_extra=None):
    env = dict(os.environ)
    env.pop("RUN_SCREENSHOT", None)
    env.update(RUN_HEADLESS="1", VIEW_MODEL_PREBUILT="1", BUILD_DIR=args.build_dir,
               RUN_SECONDS="0")
    env.update(env_extra or {})
    # Leaks are the other end-to-end tests' concern; here the script's outcome is.
    env["ASAN_OPTIONS"] = "detect_leaks=0:verify_asan_link_order=0"
    return subprocess.run([script or args.script] + argv, cwd=folder, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)


def write(folder, files):
    for name, content in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content if isinstance(content, bytes) else content.encode())


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


def pixels(path):
    """(width, height, RGB bytes) of a PNG, through ImageMagick."""
    w, h = png_size(path)
    rgb = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], stdout=subprocess.PIPE,
                         check=True).stdout
    return w, h, rgb


def shown(args, failures, name, folder, argv, warnings=0, **kw):
    """Runs the script on a model it can show: status 0, `warnings` lines of warning and
    nothing else on standard error, an 800x600 screenshot; returns the screenshot's path."""
    shot = os.path.join(folder, "shot.png")
    result = run(args, folder, argv + [shot], **kw)
    lines = result.stderr.decode(errors="replace").splitlines()
    if result.returncode != 0:
        failures.append("%s: status %d\n%s" % (name, result.returncode, "\n".join(lines)))
        return None
    if len(lines) != warnings or not all(l.startswith("view-model: warning: ") for l in lines):
        failures.append("%s: %d warning lines expected on standard error: %r" %
                        (name, warnings, lines))
    if not os.path.exists(shot) or png_size(shot) != (800, 600):
        failures.append("%s: no 800x600 PNG screenshot" % name)
        return None
    return shot


def same_picture(failures, name, shot, reference):
    if shot and reference and pixels(shot)[2] != pixels(reference)[2]:
        failures.append("%s: the picture differs from the demo's for such a file" % name)


def check_missing_files(args, failures):
    with tempfile.TemporaryDirectory() as folder:
        # Undecodable: the demo shows white for it, as for a texture that is missing.
        write(folder, {"model.obj": PYRAMID, "pyramid.mtl": MTL, "stone.png": b"not an image"})
        textured = shown(args, failures, "good model", folder, ["model.obj"])
        with tempfile.TemporaryDirectory() as other:
            write(other, {"model.obj": PYRAMID, "pyramid.mtl": MTL})
            same_picture(failures, "missing texture", shown(args, failures, "missing texture",
                                                            other, ["model.obj"], warnings=1),
                         textured)
    with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as other:
        write(folder, {"model.obj": PYRAMID})
        write(other, {"model.obj": PYRAMID_BARE})
        same_picture(failures, "missing library",
                     shown(args, failures, "missing library", folder, ["model.obj"], warnings=1),
                     shown(args, failures, "no library", other, ["model.obj"]))


def check_blob(args, failures):
    """The checkout's own blob, through a copy of the scripts, so that the screenshot's default
    place (the copy's repository) is a folder of the test's."""
    with tempfile.TemporaryDirectory() as repo:
        shutil.copytree(os.path.join(ROOT, "scripts"), os.path.join(repo, "scripts"))
        script = os.path.join(repo, "scripts", "view-model.sh")
        result = run(args, repo, [os.path.join(ROOT, "resources", "models", "blob.obj")],
                     script=script)
        shot = os.path.join(repo, "screenshot.png")
        if result.returncode != 0 or result.stderr:
            failures.append("blob: status %d, standard error %r" %
                            (result.returncode, result.stderr.decode(errors="replace")))
        elif png_size(shot) != (800, 600):
            failures.append("blob: no screenshot in the repository")
        elif shot not in result.stdout.decode(errors="replace"):
            failures.append("blob: the screenshot's path is not printed")


def green(rgb, w, x0, y0, x1, y1):
    count = 0
    for y in range(y0, y1, 2):
        for x in range(x0, x1, 2):
            r, g, b = rgb[3 * (y * w + x):3 * (y * w + x) + 3]
            count += g > r + 40 and g > b + 40
    return count


def check_sheet(args, failures):
    with tempfile.TemporaryDirectory() as folder:
        write(folder, {"model.obj": HALVES, "halves.mtl": HALVES_MTL})
        sheet = os.path.join(folder, "sheet.png")
        result = run(args, folder, ["--sheet", "model.obj", sheet])
        if result.returncode != 0 or not os.path.exists(sheet):
            failures.append("sheet: status %d\n%s" % (result.returncode,
                                                      result.stderr.decode(errors="replace")))
            return
        w, h, rgb = pixels(sheet)
        # Two by two tiles of 400x300 with a 4-pixel border, each with its label below.
        tw, th = w // 2, h // 2
        if (w, h) != (2 * 408, h) or th < 308 + 20:
            failures.append("sheet: %dx%d is no two-by-two sheet of labelled 400x300 views" %
                            (w, h))
            return
        tiles = [(4 + c * tw, 4 + r * th) for r in (0, 1) for c in (0, 1)]
        front, back = (green(rgb, w, x, y, x + 400, y + 300) for x, y in (tiles[0], tiles[2]))
        if not front > 20 * max(back, 1):
            failures.append("sheet: the front view is not the green front (green pixels: "
                            "front %d, back %d)" % (front, back))
        for i, (x, y) in enumerate(tiles):
            label = sum(1 for yy in range(y + 302, y + th - 4) for xx in range(x, x + 400)
                        if rgb[3 * (yy * w + xx)] > 200)
            if label < 50:
                failures.append("sheet: view %d has no label" % i)


def check_refusals(args, failures):
    for name, (options, files) in BAD.items():
        with tempfile.TemporaryDirectory() as folder:
            write(folder, files)
            shot = os.path.join(folder, "shot.png")
            result = run(args, folder, options + ["model.obj", shot])
            lines = result.stderr.decode(errors="replace").splitlines()
            if result.returncode != 1:
                failures.append("%s: status %d" % (name, result.returncode))
            if len(lines) != 1 or not lines[0].startswith("view-model: "):
                failures.append("%s: standard error is not one line: %r" % (name, lines))
            if os.path.exists(shot) or b"run: demo" in result.stdout:
                failures.append("%s: the demo ran" % name)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--build-dir", required=True)
    args = parser.parse_args()
    args.script = os.path.abspath(args.script)
    args.build_dir = os.path.abspath(args.build_dir)
    failures = []
    check_refusals(args, failures)
    check_missing_files(args, failures)
    check_blob(args, failures)
    check_sheet(args, failures)
    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
