"""Shared pieces of the end-to-end tests: a private Xvfb per test, the demo started in its
run folder, waiting for its picture, and a few image measures.

Every test gets its own X server (Xvfb picks a free display number itself), so tests run
in parallel without seeing each other's windows or pointer.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                                "lib"))
import x11win  # noqa: E402  (lives in scripts/lib/, shared with scripts/run.sh)

# The demo's window is placed at the screen origin (there is no window manager); the screen
# is larger so the pointer can be parked outside the window.
SCREEN = (1024, 768)
OUTSIDE = (1000, 700)

# llvmpipe on two busy cores: start-up (shader compiles, textures) takes several seconds,
# a frame up to a second; sanitizer builds are slower still.
START_TIMEOUT = 120
EXIT_TIMEOUT = 60

# The demo renders on Mesa's software rasteriser, which offers 4.6 only when asked.
MESA_46 = {"MESA_GL_VERSION_OVERRIDE": "4.6", "MESA_GLSL_VERSION_OVERRIDE": "460"}


# Set by parse_args: the gl_driver tool, which every X server of a test asks for the driver a
# context gets there when a run is pinned to one (EXPECT_GL_RENDERER, set by scripts/test.sh),
# so that the demo's pictures cannot come from another driver unnoticed.
GL_DRIVER = None

# Set by parse_args in sanitizer builds: the preload library that keeps the GL driver loaded
# until exit and the LeakSanitizer suppressions file (both from tests/sanitizer/), so that the
# demo's leaks are checked. Without them leak checking stays off.
LEAK_CHECK = None


class Failure(Exception):
    pass


def check(cond, message):
    if not cond:
        raise Failure(message)


def parse_args(extra=None):
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True, help="the deferred_renderer binary")
    parser.add_argument("--run-dir", required=True, help="folder the demo runs from")
    parser.add_argument("--out-dir", default=tempfile.gettempdir(),
                        help="where screenshots and logs of a failed run are kept")
    parser.add_argument("--gl-driver", help="the gl_driver tool (checks a pinned driver)")
    parser.add_argument("--keep-loaded", help="preload library for leak checking")
    parser.add_argument("--lsan-suppressions", help="LeakSanitizer suppressions file")
    if extra:
        extra(parser)
    args = parser.parse_args()
    global LEAK_CHECK, GL_DRIVER
    GL_DRIVER = args.gl_driver
    LEAK_CHECK = None
    if args.keep_loaded or args.lsan_suppressions:
        check(args.keep_loaded and args.lsan_suppressions,
              "--keep-loaded and --lsan-suppressions go together")
        LEAK_CHECK = (os.path.abspath(args.keep_loaded), os.path.abspath(args.lsan_suppressions))
    return args


def base_env(display=None, mesa46=True):
    env = dict(os.environ)
    for var in ("DISPLAY", "WAYLAND_DISPLAY", "MESA_GL_VERSION_OVERRIDE",
                "MESA_GLSL_VERSION_OVERRIDE"):
        env.pop(var, None)
    if display:
        env["DISPLAY"] = display
    if mesa46:
        env.update(MESA_46)
    # Preloaded libraries (apitrace, the loader shim, the leak-checking shim) come before the
    # sanitizer runtime.
    asan = env.get("ASAN_OPTIONS", "")
    # intercept_tls_get_addr=0 keeps LeakSanitizer's tracer from crashing at exit (see the
    # leak-check environment in tests/CMakeLists.txt).
    leaks = "detect_leaks=1:intercept_tls_get_addr=0" if LEAK_CHECK else "detect_leaks=0"
    env["ASAN_OPTIONS"] = ":".join(o for o in (asan, leaks, "verify_asan_link_order=0") if o)
    if LEAK_CHECK:
        keep_loaded, suppressions = LEAK_CHECK
        env["LSAN_OPTIONS"] = "suppressions=%s:print_suppressions=0" % suppressions
        preload(env, keep_loaded)
    return env


def preload(env, library):
    """Puts `library` in front of whatever `env` preloads already."""
    env["LD_PRELOAD"] = ":".join(p for p in (library, env.get("LD_PRELOAD", "")) if p)


def leak_report(prog):
    """The LeakSanitizer report in the program's standard error, or None."""
    with open(prog.err_path, "rb") as f:
        err = f.read().decode("utf-8", "replace")
    start = err.find("ERROR: LeakSanitizer")
    return err[start:] if start >= 0 else None


def check_pinned_driver(display):
    """Fails unless a context on `display`, with the demo's environment, gets the driver the
    run is pinned to; does nothing in a run that pins none."""
    wanted = os.environ.get("EXPECT_GL_RENDERER")
    if not wanted or not GL_DRIVER:
        return
    try:
        probe = subprocess.run([GL_DRIVER], env=base_env(display), stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, errors="replace",
                               timeout=START_TIMEOUT)
    except subprocess.TimeoutExpired:
        raise Failure("gl_driver found no driver within %d s" % START_TIMEOUT)
    check(probe.returncode == 0,
          "the demo would not get the pinned driver (%s...): %s" % (wanted, probe.stdout.strip()))


class Xvfb:
    """A private X server on a free display, black root, torn down on exit."""

    def __init__(self, size=SCREEN):
        self.size = size
        self.proc = None
        self.name = None

    def __enter__(self):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % self.size,
             "-noreset", "-nolisten", "tcp", "-br"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()  # written once the server accepts connections
        if not number:
            self.proc.kill()
            raise Failure("Xvfb did not start")
        self.name = ":" + number
        self.dpy = x11win.open_display(self.name)
        try:
            check_pinned_driver(self.name)
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc):
        try:
            self.dpy.close()
        except Exception:
            pass
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Program:
    """The program under test, started in its run folder with its output kept in files."""

    def __init__(self, argv, cwd, env, out_dir, tag):
        self.out_path = os.path.join(out_dir, tag + ".stdout")
        self.err_path = os.path.join(out_dir, tag + ".stderr")
        os.makedirs(out_dir, exist_ok=True)
        self._out = open(self.out_path, "wb")
        self._err = open(self.err_path, "wb")
        self.proc = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                     stdout=self._out, stderr=self._err, start_new_session=True)

    def alive(self):
        return self.proc.poll() is None

    def wait(self, timeout):
        """Exit status, or None after killing it when it outlived the timeout."""
        try:
            status = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            status = None
        self._out.close()
        self._err.close()
        return status

    def kill(self):
        if self.alive():
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()

    def stdout(self):
        with open(self.out_path, "rb") as f:
            return f.read()

    def tail(self):
        text = []
        for path in (self.out_path, self.err_path):
            with open(path, "rb") as f:
                data = f.read()[-3000:].decode("utf-8", "replace")
            text.append("--- %s ---\n%s" % (os.path.basename(path), data))
        return "\n".join(text)


def xdotool_move(x, pos):
    """Moves the pointer the way a user's mouse would, through xdotool."""
    env = dict(os.environ, DISPLAY=x.name)
    subprocess.run(["xdotool", "mousemove", str(pos[0]), str(pos[1])], env=env, check=True,
                   timeout=30)


def wait_for_demo_window(x, prog):
    win = x11win.wait_for_window(x.dpy, START_TIMEOUT, alive=prog.alive)
    if win is None:
        status = "exited with %s" % prog.proc.returncode if not prog.alive() else "still running"
        raise Failure("no 800x600 window appeared (program %s)\n%s" % (status, prog.tail()))
    return win


class Image:
    def __init__(self, w, h, rgb):
        self.w, self.h, self.rgb = w, h, rgb

    def pixel(self, x, y):
        i = (y * self.w + x) * 3
        return self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]

    def save(self, path):
        x11win.write_png(path, self.w, self.h, self.rgb)

    def is_blank(self):
        return x11win.is_blank(self.rgb)

    def gray(self, step):
        """Luminance sampled every `step` pixels, as rows of floats in 0..1."""
        rows = []
        for y in range(0, self.h, step):
            row = []
            for x in range(0, self.w, step):
                r, g, b = self.pixel(x, y)
                row.append((0.299 * r + 0.587 * g + 0.114 * b) / 255.0)
            rows.append(row)
        return rows


def grab(x, win):
    return Image(*x11win.grab(x.dpy, win))


def wait_for_picture(x, win, prog, settle=3.0):
    """Waits until the demo has presented frames and the picture holds still."""
    deadline = time.monotonic() + START_TIMEOUT
    img = grab(x, win)
    while img.is_blank():
        check(prog.alive(), "the program ended before drawing anything\n" + prog.tail())
        check(time.monotonic() < deadline, "the window stayed blank\n" + prog.tail())
        time.sleep(0.5)
        img = grab(x, win)
    return wait_for_still(x, win, prog, settle)


def wait_for_still(x, win, prog, settle=3.0, different_from=None):
    """Grabs until two grabs `settle` seconds apart agree (and, if given, differ from
    `different_from`): a whole frame or more has been presented without change."""
    deadline = time.monotonic() + START_TIMEOUT
    prev = grab(x, win)
    while True:
        check(prog.alive(), "the program ended unexpectedly\n" + prog.tail())
        check(time.monotonic() < deadline, "the picture never settled")
        time.sleep(settle)
        img = grab(x, win)
        moved_on = different_from is None or img.rgb != different_from.rgb
        if img.rgb == prev.rgb and moved_on:
            return img
        prev = img


def close_and_wait(x, win, prog):
    x11win.request_close(x.dpy, win)
    status = prog.wait(EXIT_TIMEOUT)
    check(status is not None, "the program did not exit within %d s of the close request"
          % EXIT_TIMEOUT)
    report = leak_report(prog)
    check(report is None, "leaks were reported at exit:\n" + (report or "")[:6000])
    check(status == 0, "exit status %s after the close request\n%s" % (status, prog.tail()))


def trace_demo(args, trace, tag, linger=0.0, during=None):
    """Runs the demo under `apitrace trace`, recording into `trace`, on a private X server
    with the pointer parked outside the window (no cursor event: the camera stays): waits for
    its picture, calls `during(x, win, prog, picture)` if given, lets it draw on for `linger`
    seconds, then closes it and checks that it ended cleanly."""
    if os.path.exists(trace):
        os.remove(trace)
    with Xvfb() as x:
        x11win.move_pointer(x.dpy, *OUTSIDE)
        prog = Program(["apitrace", "trace", "-o", trace, args.exe], args.run_dir,
                       base_env(x.name), args.out_dir, tag)
        try:
            win = wait_for_demo_window(x, prog)
            picture = wait_for_picture(x, win, prog, settle=2.0)
            if during:
                during(x, win, prog, picture)
            if linger:
                time.sleep(linger)
            close_and_wait(x, win, prog)
        finally:
            prog.kill()


def read_dump(trace, parse):
    """Feeds the lines of `apitrace dump` of `trace` to `parse`; returns what it returns."""
    dump = subprocess.Popen(["apitrace", "dump", "--color=never", trace],
                            stdout=subprocess.PIPE, text=True, errors="replace")
    try:
        result = parse(dump.stdout)
        for _ in dump.stdout:  # whatever `parse` left unread
            pass
    finally:
        dump.stdout.close()
    check(dump.wait() == 0, "apitrace dump failed")
    return result


def run_trace_test(args, tag, examine, linger=0.0, during=None):
    """Records a short run of the demo (trace_demo) and hands the trace's path to `examine`,
    which raises Failure on a fault. Exit status as run_test's, 77 without apitrace; the
    trace, being large, is kept only when the test fails."""
    if not shutil.which("apitrace"):
        print("SKIP: apitrace is not installed")
        return 77
    trace = os.path.join(args.out_dir, tag + ".trace")

    def body():
        trace_demo(args, trace, tag, linger, during)
        examine(trace)

    status = run_test(body)
    if status == 0:
        os.remove(trace)
    return status


def run_test(body):
    """Runs `body()`, printing a one-line verdict; a Failure becomes exit status 1."""
    try:
        body()
    except Failure as e:
        print("FAIL: %s" % e)
        return 1
    print("PASS")
    return 0
