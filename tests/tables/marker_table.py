#!/usr/bin/env python3
"""Writes tests/tables/marker_table.inc: what the light markers must show, worked out here from
the marker model docs/frame.md states (The markers' model), independently of the
shader and of the drawing code:

    v = unit vector from the point to the eye, n = the unit normal (v where there is none)
    towards = n . v, facing = |towards|
    colour  = ka (0.6 + 0.4 facing) + 0.2 kd facing
    glow    = a full-strength colour (its largest channel at least 0.99) turns towards white by
              0.6 max(towards, 0)^6
    behind  = seen from behind (towards < 0) the colour is multiplied by 0.3
    cone    = for a half angle a below 180 degrees, times mix(0.15, 1, smoothstep(cos a - 0.02,
              cos a + 0.02, cos of the point's angle off the axis, seen from the light)); at 180
              degrees or more there is no cone
    output  = exact sRGB of the colour clamped to 0..1
    back faces show at one pixel (x, y) in three: those where
              ((x 73856093) xor (y 19349663)) >> 4 is a multiple of 3 (32-bit unsigned)

The bulb is drawn with the half angle 180 (no cone), ka = the light's colour; the range sphere
(a UV sphere of 16 stacks and 16 sectors about z, radius = the light's radius, at the light) in
lines, with ka = the light's colour, the default diffuse colour 0.2 and the light's half cone
angle about its axis.

Two tables: QUADS, single fragments of the marker program over the range of every input (small
squares drawn at chosen pixels, each with its own centre, normal, colours, cone and facing), and
WIRE_CASES, lights whose markers are drawn by the real marker pass, with the pixels on the
range sphere's wires (and some that no wire crosses) and the colour each must show. Both under
the default camera (60 degrees vertically, aspect 4:3, 800 x 600, looking along +z) moved to
EYE. Run it again after an intended change to the markers, and review the new table with it:

    tests/tables/marker_table.py > tests/tables/marker_table.inc
"""

import math
import os

from table_maths import add, cross, dot, fmt, lerp, norm, num, scale, smoothstep, srgb, sub

EYE = (0.3, 0.0, 0.0)
WIDTH, HEIGHT = 800, 600
TAN_HALF_FOV = math.tan(math.radians(30.0))
ASPECT = 1.3333334
NEAR = 0.1
SPHERE_DETAIL = 16
DEFAULT_KD = (0.2, 0.2, 0.2)
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


# The camera: it looks along +z with +y up, so the picture's +x is the world's -x.
def pixel_ray(px, py):
    nx = (px + 0.5) / (WIDTH / 2) - 1
    ny = (py + 0.5) / (HEIGHT / 2) - 1
    return (-nx * TAN_HALF_FOV * ASPECT, ny * TAN_HALF_FOV, 1.0)


def depth_of(p):
    return p[2] - EYE[2]


def project(p):
    d = depth_of(p)
    nx = -(p[0] - EYE[0]) / (d * TAN_HALF_FOV * ASPECT)
    ny = (p[1] - EYE[1]) / (d * TAN_HALF_FOV)
    return ((nx + 1) * WIDTH / 2, (ny + 1) * HEIGHT / 2)


def point_at_pixel(px, py, depth):
    """The point at `depth` ahead on the ray through the centre of pixel (px, py)."""
    return add(EYE, scale(pixel_ray(px, py), depth))


def door_keeps(x, y):
    mixed = ((x * 73856093) & 0xFFFFFFFF) ^ ((y * 19349663) & 0xFFFFFFFF)
    return (mixed >> 4) % 3 == 0


def marker_colour(point, normal, ka, kd, half_angle, axis, centre):
    v = norm(sub(EYE, point))
    n = norm(normal) if dot(normal, normal) > 1e-12 else v
    towards = dot(n, v)
    facing = abs(towards)
    colour = [ka[k] * (0.6 + 0.4 * facing) + kd[k] * 0.2 * facing for k in range(3)]
    if max(ka) >= 0.99:
        glow = 0.6 * max(towards, 0.0) ** 6
        colour = [c + (1 - c) * glow for c in colour]
    if towards < 0:
        colour = [c * 0.3 for c in colour]
    if half_angle < 180:
        off = sub(point, centre)
        length = math.sqrt(dot(off, off))
        inside = dot(scale(off, 1 / length), axis) if length > 1e-6 else 1.0
        cos_cone = math.cos(math.radians(half_angle))
        k = 0.15 + 0.85 * smoothstep(cos_cone - 0.02, cos_cone + 0.02, inside)
        colour = [c * k for c in colour]
    return tuple(srgb(c) for c in colour)


def turned(direction, degrees, towards):
    """`direction` turned by `degrees` towards `towards` (in their common plane)."""
    d = norm(direction)
    side = norm(sub(towards, scale(d, dot(towards, d))))
    a = math.radians(degrees)
    return add(scale(d, math.cos(a)), scale(side, math.sin(a)))


class Pixels:
    """Hands out pixels spread over the picture, 24 apart, away from its border."""

    def __init__(self):
        self.i = 0

    def next(self):
        per_row = (WIDTH - 40) // 24
        x = 20 + (self.i % per_row) * 24
        y = 20 + (self.i // per_row) * 24
        assert y < HEIGHT - 20, "too many quads for one picture"
        self.i += 1
        return x, y


def quads():
    out = []
    pixels = Pixels()

    def quad(name, ka, kd, view_degrees, front, half_angle=180.0, axis=(0.0, 0.0, 1.0),
             off_axis=None, distance=0.5, depth=3.0):
        """A square at a pixel whose normal is `view_degrees` off the view vector; for a cone,
        its centre lies `distance` from the point, `off_axis` degrees off the axis."""
        px, py = pixels.next()
        point = point_at_pixel(px, py, depth)
        v = norm(sub(EYE, point))
        normal = turned(v, view_degrees, (0.3, 1.0, 0.2)) if view_degrees != 0 else v
        axis = norm(axis)
        if off_axis is None:
            centre = sub(point, (0.0, 0.0, 0.25))
        else:
            direction = turned(axis, off_axis, (0.7, 0.2, -0.4)) if off_axis != 0 else axis
            centre = sub(point, scale(direction, distance))
        drawn = front or door_keeps(px, py)
        expected = marker_colour(point, normal, ka, kd, half_angle, axis, centre)
        out.append({"name": name, "pixel": (px, py), "point": point, "centre": centre,
                    "normal": normal, "ka": ka, "kd": kd, "angle": half_angle, "axis": axis,
                    "front": front, "drawn": drawn, "expected": expected})

    # Colour and glow against the light's colour and the view: full-strength colours get the
    # glow, weaker ones (just below the threshold included) do not; from behind, dimmed.
    colours = [(1.0, 0.0, 0.0), (0.0, 0.0, 1.0), (0.2, 0.995, 0.4), (0.985, 0.5, 0.2),
               (0.3, 0.2, 0.1)]
    for ka in colours:
        for kd in ((0.0, 0.0, 0.0), (0.8, 0.6, 0.4)):
            for view in (0, 15, 35, 60, 80, 89, 91, 120, 180):
                quad(f"ka {ka}, kd {kd}, normal {view} degrees off the view", ka, kd, view, True)
    # Back faces: the screen door keeps one pixel in three, each shaded as a front face.
    for i, view in enumerate((0, 30, 100, 150, 180, 0, 45, 135, 180, 60, 10, 170)):
        quad(f"back face, normal {view} degrees off the view", colours[i % 5], (0.5, 0.5, 0.5),
             view, False)

    # The cone: half angles from narrow to past a half turn, points across the soft edge,
    # on the axis and opposite it. At 180 degrees and above there is no cone.
    axis = (0.3, -1.0, 0.2)
    for half in (1.0, 10.0, 30.0, 50.0, 90.0, 135.0, 170.0, 179.0, 179.9, 180.0, 180.1, 181.0,
                 270.0):
        offsets = {0.0, 180.0, 90.0}
        if half < 180:
            for dc in (-0.03, -0.015, -0.005, 0.0, 0.005, 0.015, 0.03):
                c = math.cos(math.radians(half)) + dc
                if -1 < c < 1:
                    offsets.add(math.degrees(math.acos(c)))
        else:
            offsets.update({170.0, 178.0})
        for off in sorted(offsets):
            quad(f"half cone {half}, {off:.3f} degrees off the axis", (1.0, 0.5, 0.25),
                 (0.3, 0.3, 0.3), 30, True, half, axis, off)
    # The same edge seen from the wrong side of a wire, and from far from the light.
    for half in (50.0, 179.9, 180.0):
        for off in (0.0, 180.0):
            quad(f"half cone {half}, {off} degrees off the axis, from behind", (0.0, 0.4, 1.0),
                 (0.2, 0.2, 0.2), 150, True, half, axis, off, distance=6.0)
    return out


# The range sphere.
def sphere_mesh():
    pi = 3.1415927
    step = pi / SPHERE_DETAIL
    positions = []
    for i in range(SPHERE_DETAIL + 1):
        stack = pi / 2 - i * step
        ring, z = math.cos(stack), math.sin(stack)
        for j in range(SPHERE_DETAIL + 1):
            sector = 2 * j * step
            positions.append((ring * math.cos(sector), ring * math.sin(sector), z))
    triangles = []
    for i in range(SPHERE_DETAIL):
        k1 = i * (SPHERE_DETAIL + 1)
        k2 = k1 + SPHERE_DETAIL + 1
        for _ in range(SPHERE_DETAIL):
            if i != 0:
                triangles.append((k1, k2, k1 + 1))
            if i != SPHERE_DETAIL - 1:
                triangles.append((k1 + 1, k2, k2 + 1))
            k1 += 1
            k2 += 1
    return positions, triangles


def bulb_bounds():
    lo = [math.inf] * 3
    hi = [-math.inf] * 3
    with open(os.path.join(ROOT, "resources", "models", "bulb.obj")) as f:
        for line in f:
            if line.startswith("v "):
                v = [float(x) for x in line.split()[1:4]]
                lo = [min(a, b) for a, b in zip(lo, v)]
                hi = [max(a, b) for a, b in zip(hi, v)]
    centre = tuple((a + b) / 2 for a, b in zip(lo, hi))
    radius = math.sqrt(sum(((b - a) / 2) ** 2 for a, b in zip(lo, hi)))
    return centre, radius


def segment_distance(p, a, b):
    ab = sub(b, a)
    length2 = dot(ab, ab)
    t = 0.0 if length2 == 0 else min(max(dot(sub(p, a), ab) / length2, 0.0), 1.0)
    q = add(a, scale(ab, t))
    return math.hypot(p[0] - q[0], p[1] - q[1])


def wire_case(name, offset, radius, colour, full_angle, axis):
    centre = add(EYE, offset)
    axis = norm(axis)
    half = full_angle / 2
    positions, triangles = sphere_mesh()
    world = [add(centre, scale(p, radius)) for p in positions]
    ahead = [depth_of(p) > NEAR + 1e-3 for p in world]
    screen = [project(p) if a else None for p, a in zip(world, ahead)]

    # Every edge of every triangle is drawn; an edge takes its facing from its triangles.
    facing = {}
    for tri in triangles:
        edges = [(tri[0], tri[1]), (tri[1], tri[2]), (tri[2], tri[0])]
        if all(ahead[k] for k in tri):
            a, b, c = (screen[k] for k in tri)
            area = (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])
            side = "front" if area > 0 else "back"
        else:
            side = "clipped"
        for e in edges:
            key = tuple(sorted(e))
            if world[key[0]] == world[key[1]]:
                continue  # the repeated pole and seam vertices
            facing.setdefault(key, set()).add(side)

    # Each edge's visible part on the screen, cut at the near plane.
    def clipped(key):
        a, b = world[key[0]], world[key[1]]
        da, db = depth_of(a) - NEAR - 1e-3, depth_of(b) - NEAR - 1e-3
        if da <= 0 and db <= 0:
            return None
        if da <= 0:
            a = lerp(a, b, da / (da - db))
        elif db <= 0:
            b = lerp(b, a, db / (db - da))
        return project(a), project(b)

    segments = {key: clipped(key) for key in facing}
    segments = {k: s for k, s in segments.items() if s is not None}

    bulb_centre, bulb_radius = bulb_bounds()
    bulb_at = add(centre, bulb_centre)
    bulb_screen = project(bulb_at) if depth_of(bulb_at) > NEAR else None
    bulb_pixels = (bulb_radius * (HEIGHT / 2) / TAN_HALF_FOV / depth_of(bulb_at) + 4
                   if bulb_screen else 0)

    def clear_of_everything(pixel, but=None, margin=2.5):
        p = (pixel[0] + 0.5, pixel[1] + 0.5)
        if not (4 <= pixel[0] < WIDTH - 4 and 4 <= pixel[1] < HEIGHT - 4):
            return False
        if bulb_screen and math.hypot(p[0] - bulb_screen[0], p[1] - bulb_screen[1]) < bulb_pixels:
            return False
        for key, (a, b) in segments.items():
            if key == but:
                continue
            if min(a[0], b[0]) - margin > p[0] or max(a[0], b[0]) + margin < p[0]:
                continue
            if min(a[1], b[1]) - margin > p[1] or max(a[1], b[1]) + margin < p[1]:
                continue
            if segment_distance(p, a, b) < margin:
                return False
        return True

    samples = []
    for key, sides in sorted(facing.items()):
        if len(sides) != 1 or "clipped" in sides or key not in segments:
            continue
        front = "front" in sides
        a, b = screen[key[0]], screen[key[1]]
        dx, dy = b[0] - a[0], b[1] - a[1]
        if math.hypot(dx, dy) < 12:
            continue
        major = 0 if abs(dx) >= abs(dy) else 1
        for s in (0.5, 0.35, 0.65):
            # The pixel the line crosses at its centre line in this column (or row), and the
            # line's parameter there, along the major axis.
            along = a[major] + s * (b[major] - a[major])
            cell = math.floor(along)
            s_exact = (cell + 0.5 - a[major]) / (b[major] - a[major])
            across = a[1 - major] + s_exact * (b[1 - major] - a[1 - major])
            if abs(across - math.floor(across) - 0.5) > 0.3:
                continue  # the line passes near a pixel border: either pixel may be drawn
            pixel = [0, 0]
            pixel[major] = cell
            pixel[1 - major] = math.floor(across)
            pixel = tuple(pixel)
            if not clear_of_everything(pixel, but=key):
                continue
            # Perspective-correct: the screen parameter back to the point along the edge.
            wa, wb = depth_of(world[key[0]]), depth_of(world[key[1]])
            t = (s_exact / wb) / ((1 - s_exact) / wa + s_exact / wb)
            point = lerp(world[key[0]], world[key[1]], t)
            normal = lerp(positions[key[0]], positions[key[1]], t)
            drawn = front or door_keeps(*pixel)
            expected = marker_colour(point, normal, colour, DEFAULT_KD, half, axis, centre)
            off = math.degrees(math.acos(max(-1.0, min(1.0, dot(norm(sub(point, centre)),
                                                                   axis)))))
            kind = ("front" if front else "back") + (" wire" if drawn else " wire, door shut")
            samples.append({"what": f"{kind} {key[0]}-{key[1]}, {off:.0f} off the axis",
                            "pixel": pixel, "drawn": drawn, "expected": expected,
                            "kind": kind})
            break  # one pixel per edge

    def spread(items, most):
        return items[:: max(1, -(-len(items) // most))]

    # A sample of each kind, spread over the sphere.
    kinds = sorted({x["kind"] for x in samples})
    samples = [x for k in kinds for x in spread([x for x in samples if x["kind"] == k], 40)]

    # Pixels no wire and no bulb covers, across the sphere's picture and around it.
    xs = [s[0] for s in screen if s]
    ys = [s[1] for s in screen if s]
    x0, x1 = max(6, int(min(xs)) - 20), min(WIDTH - 6, int(max(xs)) + 20)
    y0, y1 = max(6, int(min(ys)) - 20), min(HEIGHT - 6, int(max(ys)) + 20)
    empty = []
    for y in range(y0, y1, 9):
        for x in range(x0, x1, 11):
            if clear_of_everything((x, y), margin=3.0):
                empty.append((x, y))
    empty = spread(empty, 40)
    for pixel in empty:
        samples.append({"what": "between the wires", "pixel": pixel, "drawn": False,
                        "expected": (0.0, 0.0, 0.0)})
    assert any(s["drawn"] for s in samples) and any(not s["drawn"] for s in samples), name
    return {"name": name, "position": centre, "radius": radius, "colour": colour,
            "angle": full_angle, "axis": axis, "samples": samples}


def wire_cases():
    return [
        wire_case("point light seen from outside", (0.4, -0.2, 7.0), 2.0, (0.2, 0.6, 1.0),
                  360.0, (0.0, 0.0, 1.0)),
        wire_case("spot light of 100 degrees across the view", (-0.3, 0.2, 7.0), 2.0,
                  (1.0, 0.3, 0.0), 100.0, (1.0, 0.5, -0.5)),
        wire_case("spot light of 40 degrees towards the eye", (0.2, 0.0, 6.0), 2.0,
                  (0.0, 1.0, 0.2), 40.0, (0.1, 0.2, -1.0)),
        wire_case("spot light of 250 degrees", (0.0, -0.3, 6.0), 2.0, (1.0, 1.0, 1.0), 250.0,
                  (0.0, 1.0, 0.3)),
        wire_case("cone of 359.8 degrees, its gap towards the eye", (0.0, 0.0, 6.0), 2.0,
                  (1.0, 0.2, 0.6), 359.8, (0.6, 0.0, 1.0)),
        wire_case("cone of 360 degrees: none", (0.0, 0.0, 6.0), 2.0, (1.0, 0.2, 0.6), 360.0,
                  (0.6, 0.0, 1.0)),
        wire_case("cone of 362 degrees: none", (0.0, 0.0, 6.0), 2.0, (1.0, 0.2, 0.6), 362.0,
                  (0.6, 0.0, 1.0)),
        wire_case("eye inside the range", (0.5, 0.3, 3.0), 10.0, (0.0, 0.0, 1.0), 360.0,
                  (0.0, 0.0, 1.0)),
    ]


def colour_fmt(v):
    return "{" + ", ".join(f"{x:.6f}f" for x in v) + "}"


def main():
    print("// Written by tests/tables/marker_table.py; do not edit by hand.")
    print(f"static const glm::vec3 MARKER_EYE = {fmt(EYE)};")
    print("static const MarkerQuad MARKER_QUADS[] = {")
    for q in quads():
        print(f'    {{"{q["name"]}", {{{q["pixel"][0]}, {q["pixel"][1]}}}, {fmt(q["point"])}, '
              f'{fmt(q["centre"])}, {fmt(q["normal"])}, {fmt(q["ka"])}, {fmt(q["kd"])}, '
              f'{num(q["angle"])}, {fmt(q["axis"])}, {str(q["front"]).lower()}, '
              f'{str(q["drawn"]).lower()}, {colour_fmt(q["expected"])}}},')
    print("};")
    print("static const WireCase WIRE_CASES[] = {")
    for c in wire_cases():
        print(f'    {{"{c["name"]}", {fmt(c["position"])}, {num(c["radius"])}, '
              f'{fmt(c["colour"])}, {num(c["angle"])}, {fmt(c["axis"])},')
        print("     {")
        for s in c["samples"]:
            print(f'         {{"{s["what"]}", {{{s["pixel"][0]}, {s["pixel"][1]}}}, '
                  f'{str(s["drawn"]).lower()}, {colour_fmt(s["expected"])}}},')
        print("     }},")
    print("};")


if __name__ == "__main__":
    main()
