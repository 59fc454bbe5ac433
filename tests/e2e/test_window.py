"""The demo opens one 800 x 600 window and ends with status 0 when a window manager asks
it to close (WM_DELETE_WINDOW), as the close button of a desktop would."""

import sys
import time

import e2e
import x11win


def main():
    args = e2e.parse_args()

    def body():
        with e2e.Xvfb() as x:
            x11win.move_pointer(x.dpy, *e2e.OUTSIDE)
            prog = e2e.Program([args.exe], args.run_dir, e2e.base_env(x.name), args.out_dir,
                               "e2e_window")
            try:
                win = e2e.wait_for_demo_window(x, prog)
                geom = win.get_geometry()
                e2e.check((geom.width, geom.height) == (800, 600),
                          "window is %dx%d" % (geom.width, geom.height))
                e2e.check(x11win.supports_delete_window(x.dpy, win),
                          "the window does not take part in WM_DELETE_WINDOW")
                time.sleep(2)  # let start-up run on; a close request is honoured at any time
                e2e.check(prog.alive(), "the program died after opening its window\n"
                          + prog.tail())
                e2e.close_and_wait(x, win, prog)
            finally:
                prog.kill()

    return e2e.run_test(body)


if __name__ == "__main__":
    sys.exit(main())
