"""Sanitizer builds: a run of the demo under LeakSanitizer reports a leak and nothing else.

The demo runs as the other tests run it (first picture, then the close request) with a
preloaded library that leaks one block of 4321 bytes when it is loaded. The report at exit
must hold exactly that block: it shows that leak checking is on with the GL driver loaded,
that the driver suppressions do not hide a leak of someone else, and that the demo itself,
from start-up to its last destructor, leaks nothing.
"""

import os
import re
import sys

import e2e
import x11win

CANARY = "Direct leak of 4321 byte(s) in 1 object(s)"
LEAK = re.compile(r"^(?:Direct|Indirect) leak of \d+ byte\(s\) in \d+ object\(s\)", re.M)


def main():
    def extra(parser):
        parser.add_argument("--canary", required=True, help="the leaking preload library")

    args = e2e.parse_args(extra)
    if not e2e.LEAK_CHECK:
        print("SKIP: not a sanitizer build")
        return 77

    def body():
        with e2e.Xvfb() as x:
            x11win.move_pointer(x.dpy, *e2e.OUTSIDE)
            env = e2e.base_env(x.name)
            e2e.preload(env, os.path.abspath(args.canary))
            prog = e2e.Program([args.exe], args.run_dir, env, args.out_dir, "e2e_leak_check")
            try:
                win = e2e.wait_for_demo_window(x, prog)
                e2e.wait_for_picture(x, win, prog, settle=2.0)
                x11win.request_close(x.dpy, win)
                status = prog.wait(e2e.EXIT_TIMEOUT)
            finally:
                prog.kill()
        e2e.check(status is not None, "the program did not exit after the close request")
        report = e2e.leak_report(prog)
        e2e.check(report is not None, "no leak report although the canary leaked: leak "
                  "checking is not in effect\n" + prog.tail())
        found = [m.group(0) for m in LEAK.finditer(report)]
        e2e.check(found == [CANARY], "the report holds other leaks than the canary's:\n"
                  + report[:6000])
        e2e.check("leak_canary" in report, "the canary's leak does not name it:\n" + report)
        e2e.check(status != 0, "exit status 0 despite the leak")
        print("only the canary's leak was reported")

    return e2e.run_test(body)


if __name__ == "__main__":
    sys.exit(main())
