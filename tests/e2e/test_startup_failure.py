"""Each start-up failure prints its one fixed line on standard output and ends with
status 255 (main returns -1) before any frame:

  no-display  no X display to connect to           -> "GLFW init error"
  no-gl46     a driver that offers at most GL 4.5  -> "GLFW create window error"
  no-loader   entry-point lookup misses glGetString -> "GLAD load GL error"
"""

import os
import sys

import e2e
import x11win

EXPECTED = {
    "no-display": b"GLFW init error\n",
    "no-gl46": b"GLFW create window error\n",
    "no-loader": b"GLAD load GL error\n",
}


def main():
    def extra(parser):
        parser.add_argument("--case", required=True, choices=sorted(EXPECTED))
        parser.add_argument("--shim", help="the glGetString-hiding preload library (no-loader)")

    args = e2e.parse_args(extra)

    def run(env, x=None):
        prog = e2e.Program([args.exe], args.run_dir, env, args.out_dir,
                           "e2e_startup_" + args.case)
        status = prog.wait(e2e.EXIT_TIMEOUT)
        e2e.check(status is not None, "the program did not end by itself\n" + prog.tail())
        report = e2e.leak_report(prog)
        e2e.check(report is None, "leaks were reported at exit:\n" + (report or "")[:6000])
        if x is not None:
            mapped = list(x11win.viewable_toplevels(x.dpy))
            e2e.check(not mapped, "a window is still mapped after the failure")
        out = prog.stdout()
        e2e.check(out == EXPECTED[args.case],
                  "standard output was %r, expected %r\n%s" % (out, EXPECTED[args.case],
                                                              prog.tail()))
        e2e.check(status == 255, "exit status %s, expected 255" % status)

    def body():
        if args.case == "no-display":
            run(e2e.base_env(None, mesa46=False))
            return
        with e2e.Xvfb() as x:
            if args.case == "no-gl46":
                # Capping the version makes the case independent of what the installed
                # software rasteriser would offer on its own.
                env = e2e.base_env(x.name, mesa46=False)
                env.update({"MESA_GL_VERSION_OVERRIDE": "4.5",
                            "MESA_GLSL_VERSION_OVERRIDE": "450", "LIBGL_ALWAYS_SOFTWARE": "1"})
            else:
                e2e.check(args.shim and os.path.exists(args.shim), "--shim is required")
                env = e2e.base_env(x.name)
                e2e.preload(env, os.path.abspath(args.shim))
            run(env, x)

    return e2e.run_test(body)


if __name__ == "__main__":
    sys.exit(main())
