"""Whatever files the demo is handed, it never crashes, hangs or corrupts memory: it either
runs with its fallback (white texture or face, default material, the driver's shader log) or
ends on its own with a message on standard error and status 1.

Each case builds a stage of its own (a run folder with shaders/ next to a resources/ folder,
copied from the real ones), spoils one or more files in it, and runs the real program there
on a private X server. Cases come in groups, one ctest test per group (--group).
"""

import os
import random
import shutil
import struct
import sys
import tempfile
import time
import zlib
from concurrent.futures import ThreadPoolExecutor

import Xlib.error

import e2e
import x11win

RUNS, FAILS, EITHER = "runs", "fails", "runs or fails"

MODEL = "resources/models/blob.obj"
BULB = "resources/models/bulb.obj"
SKY = "resources/textures/skybox/"
STAGES = ["bulb.frag", "bulb.vert", "empty.frag", "gshader.frag", "gshader.vert",
          "lighting.frag", "point_shadow.frag", "point_shadow.geom", "quad.vert", "skybox.frag",
          "skybox.vert", "ssao.frag", "ssaoBlur.frag", "sun_shadow.geom", "sun_shadow.vert"]
SPOILS = ["missing", "empty", "truncated", "random"]

NO_MODEL = b"holds no model"  # the one line the demo writes when its model has no faces


# ---- Files of the test's own making ----------------------------------------------------

def png(w, h, channels, depth=8):
    """A PNG of a smooth pattern: 1 (grey), 2 (grey and alpha), 3 or 4 channels, 8 or 16 bit."""
    colour_type = {1: 0, 2: 4, 3: 2, 4: 6}[channels]
    top = (1 << depth) - 1
    fmt = ">%d%s" % (channels, "H" if depth == 16 else "B")
    rows = []
    for y in range(h):
        row = b"".join(struct.pack(fmt, *[(x * 7 + y * 13 + c * 50) * top // (7 * w + 13 * h + 150)
                                          for c in range(channels)]) for x in range(w))
        rows.append(b"\x00" + row)

    def chunk(tag, payload):
        return (struct.pack(">I", len(payload)) + tag + payload
                + struct.pack(">I", zlib.crc32(tag + payload)))

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, colour_type, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(b"".join(rows)))
            + chunk(b"IEND", b""))


TRIANGLE = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nvt 0 0\nvt 1 0\nvt 0 1\n"
PAST_END = b"Index out of range"

# Model files: name -> (content, expected outcome, text standard error must hold once).
OBJ_FILES = {
    # Indices beyond what the file holds: refused with a message naming the file.
    "positions_past_end": (TRIANGLE + "f 1/1/1 2/2/1 9/3/1\n", FAILS, PAST_END),
    "normals_past_end": (TRIANGLE + "f 1/1/1 2/2/1 3/3/4\n", FAILS, PAST_END),
    "texcoords_past_end": (TRIANGLE + "f 1/1/1 2/2/1 3/5/1\n", FAILS, PAST_END),
    "relative_before_start": (TRIANGLE + "f -1 -2 -7\n", FAILS, PAST_END),
    # Corners without normals or texture coordinates read as zeros.
    "no_normals_or_texcoords": ("mtllib blob.mtl\nusemtl blob_mantle\n" + TRIANGLE
                                + "v 1 1 0\nf 1 2 3\nf 2 4 3\nf 1/1 2/2 3/3\nf 1//1 2//1 4//1\n",
                                RUNS, None),
    # Lines and points only: nothing to draw, the demo goes on without its model.
    "no_faces": (TRIANGLE + "l 1 2\np 3\n", RUNS, NO_MODEL),
    # 1e39 and beyond do not fit a float and become infinities.
    "non_finite_and_huge": ("v 1e39 -1e39 0\nv 3e38 3e38 -3e38\nv nan inf -inf\n" + TRIANGLE
                            + "f 1 2 3\nf 4 5 6\nf 3 5 6\nf 4//1 5//1 6//1\n", RUNS, None),
}


# ---- Cases ------------------------------------------------------------------------------

class Case:
    def __init__(self, name, expect, edits, stderr_has=None):
        self.name = name
        self.expect = expect
        self.edits = edits  # stage path -> a spoil name, or the bytes to write there
        self.stderr_has = stderr_has


def spoil_cases(prefix, path, expects, messages=None):
    """One case per way of spoiling `path`, each expecting expects[spoil]."""
    messages = messages or {}
    return [Case("%s_%s" % (prefix, spoil), expects[spoil], {path: spoil}, messages.get(spoil))
            for spoil in SPOILS]


def groups():
    g = {}
    # The model and its library: an unreadable model ends the program with the loader's
    # message; an empty one leaves nothing to draw; any MTL damage falls back to defaults.
    g["model"] = spoil_cases(
        "model", MODEL,
        {"missing": FAILS, "empty": RUNS, "truncated": RUNS, "random": EITHER},
        {"missing": b"Cannot open file", "empty": NO_MODEL}) + spoil_cases(
        "material", "resources/models/blob.mtl", dict.fromkeys(SPOILS, RUNS))
    g["obj_content"] = [Case("model_" + name, expect, {MODEL: text.encode()}, message)
                        for name, (text, expect, message) in OBJ_FILES.items()]
    # The bulb is loaded by the first frame's markers, so a missing one ends the program
    # after set-up.
    g["bulb"] = spoil_cases(
        "bulb", BULB, {"missing": FAILS, "empty": RUNS, "truncated": RUNS, "random": EITHER},
        {"missing": b"Cannot open file"}) + [
        Case("bulb_without_faces", RUNS, {BULB: OBJ_FILES["no_faces"][0].encode()})]
    g["textures"] = spoil_cases("diffuse", "resources/textures/blob_mantle_diffuse.png",
                                dict.fromkeys(SPOILS, RUNS)) + [
        Case("all_texture_kinds", RUNS, {
            "resources/textures/blob_mantle_diffuse.png": png(33, 17, 1),
            "resources/textures/blob_underside_diffuse.png": png(31, 9, 2),
            "resources/textures/blob_ambient.png": png(16, 16, 4, 16),
            "resources/textures/specular/blob_mantle.png": png(5, 3, 1, 16),
            "resources/textures/specular/blob_underside.png": png(7, 7, 3),
            "resources/textures/bulb_glass.png": png(3, 5, 2, 16)})]
    # A sky face that fails becomes a 1 x 1 white face; faces of unequal sizes leave an
    # incomplete cube, which GL samples as black.
    g["sky"] = [Case("sky_face_" + spoil, RUNS, {SKY + "px.jpg": spoil}) for spoil in SPOILS] + [
        Case("sky_every_face_spoilt", RUNS,
             {SKY + face + ".jpg": SPOILS[i % 4]
              for i, face in enumerate(["px", "nx", "py", "ny", "pz", "nz"])}),
        Case("sky_face_kinds", RUNS, {
            SKY + "px.jpg": png(64, 64, 1), SKY + "nx.jpg": png(64, 64, 2),
            SKY + "py.jpg": png(64, 64, 3, 16), SKY + "ny.jpg": png(64, 64, 4, 16),
            SKY + "pz.jpg": png(63, 63, 3), SKY + "nz.jpg": png(64, 64, 1, 16)})]
    # Every stage file once, every kind of damage among them: the driver's log goes to
    # standard output and the frame loop carries on with what still links.
    g["shaders"] = [Case("shader_%s_%s" % (stage.replace(".", "_"), SPOILS[i % 4]), RUNS,
                         {"run/shaders/" + stage: SPOILS[i % 4]})
                    for i, stage in enumerate(STAGES)]
    return g


# ---- Running a case ---------------------------------------------------------------------

def build_stage(case, root, source_run):
    shutil.copytree(os.path.join(source_run, "shaders"), os.path.join(root, "run", "shaders"))
    shutil.copytree(os.path.join(source_run, "..", "resources"), os.path.join(root, "resources"))
    for path, edit in case.edits.items():
        full = os.path.join(root, path)
        if isinstance(edit, bytes):
            data = edit
        elif edit == "missing":
            os.remove(full)
            continue
        else:
            with open(full, "rb") as f:
                original = f.read()
            data = {"empty": b"", "truncated": original[:len(original) // 2],
                    "random": random.Random(case.name).randbytes(len(original))}[edit]
        with open(full, "wb") as f:
            f.write(data)


SANITIZER_REPORTS = (b"ERROR: AddressSanitizer", b"runtime error:", b"ERROR: LeakSanitizer")


def run_case(case, args):
    """Runs one case; returns None when it behaved, else what went wrong."""
    with tempfile.TemporaryDirectory(prefix="bad_input_") as root, e2e.Xvfb() as x:
        build_stage(case, root, args.run_dir)
        x11win.move_pointer(x.dpy, *e2e.OUTSIDE)
        prog = e2e.Program([args.exe], os.path.join(root, "run"), e2e.base_env(x.name),
                           args.out_dir, "e2e_bad_input_" + case.name)
        try:
            outcome = watch(x, prog)
            status = prog.proc.returncode
            with open(prog.err_path, "rb") as f:
                err = f.read()
            if outcome == "hung":
                return "neither drew a picture nor ended\n" + prog.tail()
            if any(r in err for r in SANITIZER_REPORTS):
                return "a sanitizer reported an error\n" + prog.tail()
            if outcome == "ran":
                if case.expect == FAILS:
                    return "ran, but should have ended with a message"
            else:
                if case.expect == RUNS:
                    return "ended with status %s instead of running\n%s" % (status, prog.tail())
                if status != 1 or not err.strip():
                    return "ended with status %s and stderr %r" % (status, err[-300:])
                # The message is a whole line, whether or not its text brought a line break.
                if not err.endswith(b"\n"):
                    return "the message does not end its line: %r" % err[-300:]
            if case.stderr_has and err.count(case.stderr_has) != 1:
                return "standard error should say %r once\n%s" % (case.stderr_has, prog.tail())
            # Running on, the demo's one message is the missing model's (when the spoilt
            # bytes happen to hold no face).
            others = [line for line in err.splitlines()
                      if line.strip() and (case.stderr_has or NO_MODEL) not in line]
            if outcome == "ran" and others:
                return "ran, but wrote to standard error\n" + prog.tail()
            return None
        finally:
            prog.kill()


def watch(x, prog):
    """'ran' once a picture was presented and a close request then ended the program with 0,
    'ended' when it stopped by itself (or with another status), 'hung' when it did neither
    in time."""
    win = x11win.wait_for_window(x.dpy, e2e.START_TIMEOUT, alive=prog.alive)
    deadline = time.monotonic() + e2e.START_TIMEOUT
    while win is not None and prog.alive() and time.monotonic() < deadline:
        if presented(x, win):
            # The loop keeps presenting (a spoilt stage may leave a picture that changes every
            # frame, so it need not hold still); a close request must still end it with 0.
            time.sleep(1.0)
            if not prog.alive():
                break
            x11win.request_close(x.dpy, win)
            status = prog.wait(e2e.EXIT_TIMEOUT)
            return "hung" if status is None else "ran" if status == 0 else "ended"
        time.sleep(0.3)
    status = prog.wait(e2e.EXIT_TIMEOUT if not prog.alive() else 1)
    return "hung" if status is None else "ended"


def presented(x, win):
    try:
        return not e2e.grab(x, win).is_blank()
    except Xlib.error.XError:
        return False  # the window went away: the program is ending


def main():
    args = e2e.parse_args(lambda p: p.add_argument("--group", required=True))
    cases = groups().get(args.group)
    if cases is None:
        print("no group %r; groups: %s" % (args.group, ", ".join(groups())))
        return 2

    def body():
        # Two at a time: each case is mostly waiting on a start-up of its own.
        with ThreadPoolExecutor(max_workers=2) as pool:
            results = list(pool.map(lambda c: (c, run_case(c, args)), cases))
        failures = ["%s (expected: %s): %s" % (c.name, c.expect, r) for c, r in results if r]
        for c, r in results:
            print("%-40s %s" % (c.name, "ok" if r is None else "FAILED"))
        e2e.check(not failures, "\n".join(failures))

    return e2e.run_test(body)


if __name__ == "__main__":
    sys.exit(main())
