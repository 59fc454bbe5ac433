"""A screenshot of the running demo shows a lit scene: below the horizon, where the blue
sky cannot count, the red and the blue light leave their colour (on the blob, the floor,
their markers); the sky fills the top of the picture where no geometry is drawn; the blob
casts a visible shadow on the floor; the red light's bulb marker shows in front of the camera;
and the picture is more than a flat fill."""

import os
import sys

import e2e
import x11win

MIN_PIXELS = 50  # a colour must cover more than a few stray pixels to count

# The floor's near part fills the bottom rows of the default view; the sun shines from above
# and behind the blob, so its shadow falls on that part of the floor.
FLOOR_ROWS = range(525, 595, 5)
SHADOW_PATCH = (24, 10)
# The red light stands straight ahead of the camera, so its bulb sits at the picture's centre.
CENTRE = (400, 300)


def sunlight(p):
    # The two lights add only red or only blue; green comes from the sun and the sky, so the
    # sun's shadow shows most clearly there.
    return p[1]


def shadow_contrast(img):
    """Green of the darkest floor patch over the median green of the floor."""
    w, h = SHADOW_PATCH
    samples = sorted(sunlight(img.pixel(x, y)) for y in FLOOR_ROWS for x in range(0, img.w, 8))
    median = samples[len(samples) // 2]
    darkest = min(
        sum(sunlight(img.pixel(x + dx, y + dy)) for dy in range(0, h, 2) for dx in range(0, w, 4))
        / ((h // 2) * (w // 4))
        for y in range(FLOOR_ROWS.start, FLOOR_ROWS.stop - h, 4)
        for x in range(0, img.w - w, 8))
    return darkest / max(median, 1.0)


def marker_pixels(img):
    cx, cy = CENTRE
    return sum(1 for y in range(cy - 12, cy + 13) for x in range(cx - 12, cx + 13)
               if img.pixel(x, y)[0] > 170 and img.pixel(x, y)[0] > img.pixel(x, y)[1] + 50)


def measure(img):
    reddish = bluish = 0
    colours = set()
    lower_half = len(img.rgb) // 2
    for i in range(0, len(img.rgb), 3):
        r, g, b = img.rgb[i], img.rgb[i + 1], img.rgb[i + 2]
        colours.add((r >> 2, g >> 2, b >> 2))
        if i < lower_half:
            continue
        if r > g + 25 and r > b:
            reddish += 1
        if b > g + 25 and b > r:
            bluish += 1
    top = [img.pixel(x, y) for y in range(0, 12, 2) for x in range(0, img.w, 4)]
    lit_top = sum(1 for p in top if max(p) > 8) / len(top)
    return reddish, bluish, len(colours), lit_top


def main():
    args = e2e.parse_args()
    shot = os.path.join(args.out_dir, "e2e_picture.png")

    def body():
        with e2e.Xvfb() as x:
            x11win.move_pointer(x.dpy, *e2e.OUTSIDE)
            prog = e2e.Program([args.exe], args.run_dir, e2e.base_env(x.name), args.out_dir,
                               "e2e_picture")
            try:
                win = e2e.wait_for_demo_window(x, prog)
                img = e2e.wait_for_picture(x, win, prog)
                img.save(shot)
                e2e.close_and_wait(x, win, prog)
            finally:
                prog.kill()
        reddish, bluish, colours, lit_top = measure(img)
        shadow = shadow_contrast(img)
        marker = marker_pixels(img)
        print("reddish %d, bluish %d, distinct colours %d, lit top %.2f, shadow %.2f, marker %d"
              % (reddish, bluish, colours, lit_top, shadow, marker))
        where = " (screenshot: %s)" % shot
        e2e.check(reddish >= MIN_PIXELS, "no red light in the picture" + where)
        e2e.check(bluish >= MIN_PIXELS, "no blue light in the picture" + where)
        e2e.check(colours >= 64, "the picture is nearly flat" + where)
        e2e.check(lit_top >= 0.9, "the top of the picture is black, no sky" + where)
        e2e.check(shadow < 0.57, "no shadow of the blob on the floor" + where)
        e2e.check(marker >= 10, "no bulb marker at the red light" + where)

    return e2e.run_test(body)


if __name__ == "__main__":
    sys.exit(main())
