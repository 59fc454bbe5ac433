"""The GL calls of a few frames, recorded with apitrace while the camera stands still:

- the camera block (140 bytes at offset 0) is written in every frame, first;
- the lights block (records 0 and 1, 896 bytes at offset 0, and the count, 4 bytes at
  28672) and the sun block (288 bytes) only in the first frame: nothing changes later;
- later frames upload nothing but the camera and the per-draw material block (48 bytes);
- every frame runs its passes in the same order: G-buffer, ambient occlusion and its blur,
  sun cascades at 1024 x 1024, light cubes at 500 x 500 (for lights 0 and 1), lighting at
  800 x 600, the depth blit, the sky (36 vertices, no depth writes) and the two markers,
  each with a 1440-index wireframe sphere;
- each marker's sphere is drawn with the light's range as its size (radius 10) around the
  light, red (0.3, 0, 0.6) then blue (-0.3, 0.3, 0.5), and the light's half cone as "angle"
  (50 for the red spot light's 100 degrees, 180 for the blue point light).
"""

import re
import sys

import e2e

CALL = re.compile(r"^(\d+) (\w+)\((.*)\)")

# What a frame must look like once reduced to its pass-defining calls.
PASSES = [
    "clear COLOR|DEPTH",  # G-buffer
    "clear COLOR",  # ambient occlusion
    "clear COLOR",  # blur
    "viewport 1024x1024", "clear DEPTH",  # sun cascades
    "viewport 500x500", "clear DEPTH", "light_i 0", "light_i 1",  # light cubes
    "viewport 800x600", "clear COLOR|DEPTH",  # lighting
    "blit DEPTH 800x600",
    "depthmask FALSE", "sky", "depthmask TRUE",
    "polygon LINE", "sphere", "polygon FILL",  # red light's marker
    "polygon LINE", "sphere", "polygon FILL",  # blue light's marker
]


def arg(args, name):
    m = re.search(r"\b%s = ([^,]+)" % name, args)
    return m.group(1).strip() if m else None


def bits(value):
    return "|".join(sorted(v.strip().replace("GL_", "").replace("_BUFFER_BIT", "")
                           for v in value.split("|")))


# The range spheres' "model" matrices (column-major) and "angle" values, in drawing order.
SPHERES = [
    ([10, 0, 0, 0, 0, 10, 0, 0, 0, 0, 10, 0, 0.3, 0, 0.6, 1], 50),
    ([10, 0, 0, 0, 0, 10, 0, 0, 0, 0, 10, 0, -0.3, 0.3, 0.5, 1], 180),
]

UNIFORM_NAME = re.compile(r'name = "(\w+)"')
MATRIX = re.compile(r"value = \{([^}]*)\}")


def read_frames(dump):
    """Splits the dump at glXSwapBuffers; returns the frames (lists of (name, args)) that
    belong to the loop, and the locations GL gave each uniform name (name: set of locations,
    one per program that has it)."""
    frames, current, locations = [], [], {}
    for line in dump:
        m = CALL.match(line)
        if not m or line.rstrip().endswith("// fake"):
            continue  # apitrace's own bookkeeping, not calls of the program
        name, args = m.group(2), m.group(3)
        if name == "glGetUniformLocation":
            uniform = UNIFORM_NAME.search(args)
            if uniform:
                locations.setdefault(uniform.group(1), set()).add(
                    line.rsplit("=", 1)[1].strip())
        if name == "glXSwapBuffers":
            frames.append(current)
            current = []
        else:
            current.append((name, args))
    # Window creation presents one cleared frame before the program draws anything.
    loop = [f for f in frames if any(n == "glBufferSubData" for n, _ in f)]
    return loop, locations


def uploads(frame):
    return [(int(arg(a, "offset")), int(arg(a, "size"))) for n, a in frame
            if n == "glBufferSubData"]


def passes(frame, light_i):
    out = []
    for name, a in frame:
        if name == "glClear":
            out.append("clear " + bits(arg(a, "mask")))
        elif name == "glViewport":
            out.append("viewport %sx%s" % (arg(a, "width"), arg(a, "height")))
        elif name == "glBlitFramebuffer":
            out.append("blit %s %sx%s" % (bits(arg(a, "mask")), arg(a, "dstX1"), arg(a, "dstY1")))
        elif name == "glDepthMask":
            out.append("depthmask " + arg(a, "flag").upper().replace("GL_", ""))
        elif name == "glPolygonMode":
            out.append("polygon " + arg(a, "mode").replace("GL_", ""))
        elif name == "glDrawArrays" and arg(a, "count") == "36":
            out.append("sky")
        elif name == "glDrawElements" and arg(a, "count") == "1440":
            out.append("sphere")
        elif name == "glUniform1i" and arg(a, "location") in light_i:
            out.append("light_i " + arg(a, "v0"))
    return out


def check_frames(frames, light_i):
    e2e.check(len(frames) >= 3, "only %d frames were recorded" % len(frames))
    e2e.check(light_i, 'the program never looked up the uniform "light_i"')
    for i, frame in enumerate(frames):
        up = uploads(frame)
        e2e.check(up.count((0, 140)) == 1, "frame %d writes the camera block %d times"
                  % (i, up.count((0, 140))))
        if i == 0:
            order = [u for u in up if u in ((0, 140), (0, 896), (28672, 4), (0, 288))]
            e2e.check(order == [(0, 140), (0, 896), (28672, 4), (0, 288)],
                      "first frame: camera, lights, count and sun uploads were %s" % order)
        else:
            e2e.check(up[0] == (0, 140), "frame %d starts with upload %s" % (i, up[0]))
            extra = sorted(set(u for u in up if u not in ((0, 140), (0, 48))))
            e2e.check(not extra, "frame %d, with nothing changed, uploads %s" % (i, extra))
        seen = passes(frame, light_i)
        e2e.check(seen == PASSES, "frame %d passes:\n  %s\nexpected:\n  %s"
                  % (i, "\n  ".join(seen), "\n  ".join(PASSES)))
        draws = [a for n, a in frame if n == "glDrawArrays" and arg(a, "count") == "36"]
        e2e.check(all(arg(a, "mode") == "GL_TRIANGLES" and arg(a, "first") == "0"
                      for a in draws), "the sky is not 36 vertices of triangles from 0")


def check_spheres(frames, angle):
    e2e.check(angle, 'the program never looked up the uniform "angle"')
    for i, frame in enumerate(frames):
        model, value, drawn = None, None, []
        for name, a in frame:
            if name == "glUniformMatrix4fv":
                model = [float(v) for v in MATRIX.search(a).group(1).split(",")]
            elif name == "glUniform1f" and arg(a, "location") in angle:
                value = float(arg(a, "v0"))
            elif name == "glDrawElements" and arg(a, "count") == "1440":
                drawn.append((model, value))
        e2e.check(len(drawn) == len(SPHERES), "frame %d draws %d spheres" % (i, len(drawn)))
        for (model, value), (expected, expected_angle) in zip(drawn, SPHERES):
            e2e.check(model and all(abs(m - e) < 1e-4 for m, e in zip(model, expected)),
                      "frame %d: a sphere drawn with model %s, expected %s" % (i, model, expected))
            e2e.check(value == expected_angle, "frame %d: a sphere drawn with angle %s, "
                      "expected %s" % (i, value, expected_angle))


def main():
    args = e2e.parse_args()

    def examine(trace):
        frames, locations = e2e.read_dump(trace, read_frames)
        print("%d frames recorded" % len(frames))
        check_frames(frames, locations.get("light_i", set()))
        check_spheres(frames, locations.get("angle", set()))

    return e2e.run_trace_test(args, "e2e_gl_calls", examine, linger=3)  # a few more frames


if __name__ == "__main__":
    sys.exit(main())
