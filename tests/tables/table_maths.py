"""Vector arithmetic, the curves and the C++ literal formatting shared by the scripts that work
out the GL tests' tables of expected values (lighting_table.py, marker_table.py), kept apart
from the renderer's code on purpose: the tables restate the model, not the shaders."""

import math


def sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def add(a, b):
    return tuple(x + y for x, y in zip(a, b))


def scale(a, s):
    return tuple(x * s for x in a)


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def norm(a):
    length = math.sqrt(dot(a, a))
    return tuple(x / length for x in a)


def lerp(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def smoothstep(e0, e1, x):
    t = min(max((x - e0) / (e1 - e0), 0.0), 1.0)
    return t * t * (3 - 2 * t)


def srgb(c):
    """The exact sRGB encoding of a linear value clamped to [0, 1]."""
    c = min(max(c, 0.0), 1.0)
    return 12.92 * c if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055


def num(x):
    """A float literal for C++ that reads back as the same float (tiny values as 0)."""
    text = f"{x if abs(x) > 1e-30 else 0.0:.9g}"
    return (text if "." in text or "e" in text else text + ".0") + "f"


def fmt(v):
    return "{" + ", ".join(num(x) for x in v) + "}"
