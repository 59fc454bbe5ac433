"""A window resize, made by an X client as a window manager would: the frame after it runs
the G-buffer and ambient-occlusion passes with the viewport the framebuffer-size callback
set to the new size, the lighting pass restores 800 x 600, and later frames keep that. The
picture stays in the lower-left 800 x 600 pixels of the enlarged window; the rest shows the
clear colour (black).
"""

import os
import sys

import e2e
import test_gl_calls as calls

SIZE = (1000, 700)  # fits the test screen


def main():
    args = e2e.parse_args()
    shot = os.path.join(args.out_dir, "e2e_resize.png")

    def resize(x, win, prog, picture):
        win.configure(width=SIZE[0], height=SIZE[1])
        x.dpy.sync()
        img = e2e.wait_for_still(x, win, prog, different_from=picture)
        e2e.check((img.w, img.h) == SIZE, "the window is %dx%d after the resize" % (img.w, img.h))
        below = SIZE[1] - 600  # X rows run top down; GL's lower-left origin is at the bottom
        outside = [img.pixel(px, py) for py in range(0, SIZE[1], 5) for px in range(0, SIZE[0], 5)
                   if px >= 800 or py < below]
        inside = set(img.pixel(px, py)
                     for py in range(below, SIZE[1], 5) for px in range(0, 800, 5))
        if any(p != (0, 0, 0) for p in outside) or len(inside) < 64:
            img.save(shot)
            e2e.check(False, "outside the lower-left 800 x 600: %d non-black samples of %d; "
                      "inside: %d colours (screenshot: %s)"
                      % (sum(p != (0, 0, 0) for p in outside), len(outside), len(inside), shot))

    def examine(trace):
        frames, locations = e2e.read_dump(trace, calls.read_frames)
        light_i = locations.get("light_i", set())
        print("%d frames recorded" % len(frames))
        e2e.check(light_i, 'the program never looked up the uniform "light_i"')
        resized = "viewport %dx%d" % SIZE
        seen = [calls.passes(f, light_i) for f in frames]
        after = [i for i, s in enumerate(seen) if resized in s]
        e2e.check(len(after) == 1, "the new size was set as viewport in frames %s, expected in "
                  "one frame" % after)
        first = after[0]
        e2e.check(0 < first < len(frames) - 1, "the resize came in frame %d of %d: no frame "
                  "before or after it" % (first, len(frames)))
        for i, s in enumerate(seen):
            expected = ([resized] if i == first else []) + calls.PASSES
            e2e.check(s == expected, "frame %d passes:\n  %s\nexpected:\n  %s"
                      % (i, "\n  ".join(s), "\n  ".join(expected)))

    return e2e.run_trace_test(args, "e2e_resize", examine, linger=2, during=resize)


if __name__ == "__main__":
    sys.exit(main())
