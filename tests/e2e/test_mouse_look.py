"""Moving the pointer over the window (with xdotool, as a mouse would) turns the camera:
the first position the program sees only sets the reference (no turn), moving right then
turns the view right (the picture slides left) and moving up pitches it up (the picture
slides down), each by 0.005 rad per pixel of pointer motion."""

import math
import os
import sys

import e2e
import x11win

STEP = 4  # images are compared on a grid of every 4th pixel
RADIANS_PER_PIXEL = 0.005
# The demo's camera: 60 degrees of vertical field of view on an 800 x 600 picture.
HALF_HEIGHT = math.tan(math.radians(30))


def picture_shift(angle, half_pixels, half_extent):
    """Pixels by which the picture's centre moves when the view turns by `angle` about an
    axis through the eye: the projection of a direction `angle` off the view axis."""
    return half_pixels * math.tan(angle) / half_extent


def best_shift(a, b, axis, max_shift):
    """The shift s (grid units) for which b looks like a moved by s along the axis
    (x: positive is right, y: positive is down), and the mean difference at s and at 0."""
    rows, cols = len(a), len(a[0])

    def diff(s):
        total, n = 0.0, 0
        if axis == "x":
            for y in range(rows):
                ra, rb = a[y], b[y]
                for x in range(max(0, s), min(cols, cols + s)):
                    total += abs(rb[x] - ra[x - s])
                n += cols - abs(s)
        else:
            for y in range(max(0, s), min(rows, rows + s)):
                ra, rb = a[y - s], b[y]
                for x in range(cols):
                    total += abs(rb[x] - ra[x])
                n += cols
        return total / n

    scores = {s: diff(s) for s in range(-max_shift, max_shift + 1)}
    s = min(scores, key=scores.get)
    return s, scores[s], scores[0]


def main():
    args = e2e.parse_args()
    shots = {}

    def save_all():
        for name, img in shots.items():
            img.save(os.path.join(args.out_dir, "e2e_mouse_look_%s.png" % name))

    def move(x, win, prog, pos, previous):
        e2e.xdotool_move(x, pos)
        return e2e.wait_for_still(x, win, prog, different_from=previous)

    def body():
        with e2e.Xvfb() as x:
            x11win.move_pointer(x.dpy, *e2e.OUTSIDE)
            prog = e2e.Program([args.exe], args.run_dir, e2e.base_env(x.name), args.out_dir,
                               "e2e_mouse_look")
            try:
                win = e2e.wait_for_demo_window(x, prog)
                shots["start"] = e2e.wait_for_picture(x, win, prog)
                # Entering the window: the first cursor event is the reference point only.
                e2e.xdotool_move(x, (400, 300))
                shots["entered"] = e2e.wait_for_still(x, win, prog)
                shots["right"] = move(x, win, prog, (440, 300), shots["entered"])
                shots["up"] = move(x, win, prog, (440, 270), shots["right"])
                e2e.close_and_wait(x, win, prog)
            finally:
                prog.kill()

        gray = {name: img.gray(STEP) for name, img in shots.items()}
        entered = best_shift(gray["start"], gray["entered"], "x", 20)
        right_x = best_shift(gray["entered"], gray["right"], "x", 60)
        right_y = best_shift(gray["entered"], gray["right"], "y", 30)
        up_x = best_shift(gray["right"], gray["up"], "x", 60)
        up_y = best_shift(gray["right"], gray["up"], "y", 40)
        for name, r in (("enter", entered), ("right/x", right_x), ("right/y", right_y),
                        ("up/x", up_x), ("up/y", up_y)):
            print("%-8s shift %+d px (difference %.4f, unmoved %.4f)"
                  % (name, r[0] * STEP, r[1], r[2]))

        # 40 px right turns by 0.2 rad and 30 px up by 0.15 rad; the best overall shift of a
        # turned picture lies within two grid steps of its centre's.
        yaw = picture_shift(40 * RADIANS_PER_PIXEL, 400, HALF_HEIGHT * 4 / 3)
        pitch = picture_shift(30 * RADIANS_PER_PIXEL, 300, HALF_HEIGHT)
        print("expected: right/x %+.0f px, up/y %+.0f px" % (-yaw, pitch))
        e2e.check(entered[2] < 0.01, "entering the window turned the camera")
        e2e.check(abs(right_x[0] * STEP + yaw) <= 2 * STEP and right_x[1] < right_x[2] * 0.7,
                  "moving right did not slide the picture left by %.0f px" % yaw)
        e2e.check(abs(right_y[0] * STEP) <= 12, "moving right slid the picture vertically")
        e2e.check(abs(up_x[0] * STEP) <= 2 * STEP, "moving up slid the picture sideways")
        e2e.check(abs(up_y[0] * STEP - pitch) <= 2 * STEP and up_y[1] < up_y[2] * 0.7,
                  "moving up did not slide the picture down by %.0f px" % pitch)

    status = e2e.run_test(body)
    if status:
        save_all()
    return status


if __name__ == "__main__":
    sys.exit(main())
