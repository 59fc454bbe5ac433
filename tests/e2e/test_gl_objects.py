"""Every GL object the demo creates is deleted again while its context is still current.

A short run is recorded with apitrace (the first picture, then the close request). Per kind
(buffers, vertex arrays, textures, framebuffers, renderbuffers, programs, shaders, queries,
samplers, pipelines, transform feedbacks, syncs), the names made by glGen* / glCreate* are
followed through the glDelete* calls. The test fails listing the names never deleted, the
names deleted that were not alive (deleted twice, or never made) and the deletions made with
no context current. A shader deleted while still attached counts as deleted: GL frees it
with its program.
"""

import re
import sys

import e2e

CALL = re.compile(r"^(\d+) (\w+)\((.*)\)(?: = (.*))?$")
# Entry points that hand out or take back arrays of names: the last argument holds them.
ARRAY_KINDS = ("Buffers", "VertexArrays", "Textures", "Framebuffers", "Renderbuffers",
               "Queries", "Samplers", "ProgramPipelines", "TransformFeedbacks")
ARRAY_CALL = re.compile(r"^gl(Gen|Create|Delete)(%s)$" % "|".join(ARRAY_KINDS))
# Entry points with one name, returned on creation and passed alone on deletion.
SINGLE_CREATE = {"glCreateProgram": "Programs", "glCreateShaderProgramv": "Programs",
                 "glCreateShader": "Shaders", "glFenceSync": "Syncs"}
SINGLE_DELETE = {"glDeleteProgram": "Programs", "glDeleteShader": "Shaders",
                 "glDeleteSync": "Syncs"}
MAKE_CURRENT = ("glXMakeCurrent", "glXMakeContextCurrent")
# What the demo makes at least one of; none in the record would mean it was misread.
EXPECTED_KINDS = ("Buffers", "VertexArrays", "Textures", "Framebuffers", "Renderbuffers",
                  "Programs", "Shaders")


def last_arg_names(args):
    """The names in the last argument: "&5" for one, "{5, 6}" for several."""
    value = args.rsplit(" = ", 1)[-1]
    return [v for v in re.findall(r"0x[0-9a-f]+|\d+", value) if v not in ("0", "0x0")]


def arg_value(args, name):
    m = re.search(r"\b%s = ([^,)]+)" % name, args)
    return m.group(1).strip() if m else None


class Objects:
    """The names alive per kind, with the call that made each, and what went wrong."""

    def __init__(self):
        self.alive = {}  # kind -> {name: number of the creating call}
        self.made = {}  # kind -> how many were made
        self.not_alive = []  # (call number, kind, name)
        self.without_context = []  # (call number, kind, name)
        self.current = None

    def create(self, number, kind, names):
        for name in names:
            self.alive.setdefault(kind, {})[name] = number
            self.made[kind] = self.made.get(kind, 0) + 1

    def delete(self, number, kind, names):
        for name in names:
            if self.current is None:
                self.without_context.append((number, kind, name))
            if self.alive.get(kind, {}).pop(name, None) is None:
                self.not_alive.append((number, kind, name))


def read_objects(dump):
    objects = Objects()
    for line in dump:
        m = CALL.match(line.rstrip("\n"))
        if not m or line.rstrip().endswith("// fake"):
            continue  # apitrace's own bookkeeping, not calls of the program
        number, name, args, result = int(m.group(1)), m.group(2), m.group(3), m.group(4)
        if name in MAKE_CURRENT:
            ctx = arg_value(args, "ctx")
            objects.current = None if ctx in (None, "NULL", "0x0") else ctx
            continue
        array = ARRAY_CALL.match(name)
        if array:
            names = last_arg_names(args)
            if array.group(1) == "Delete":
                objects.delete(number, array.group(2), names)
            else:
                objects.create(number, array.group(2), names)
        elif name in SINGLE_CREATE and result:
            objects.create(number, SINGLE_CREATE[name],
                           [v for v in [result.strip()] if v not in ("0", "NULL")])
        elif name in SINGLE_DELETE:
            objects.delete(number, SINGLE_DELETE[name], last_arg_names(args))
    return objects


def listing(entries):
    return "\n".join("  %s %s (call %d)" % (kind, name, number) for number, kind, name in entries)


def check_objects(objects):
    missing = [k for k in EXPECTED_KINDS if not objects.made.get(k)]
    e2e.check(not missing, "no %s were made in the record; was it read right?"
              % ", ".join(missing))
    left = sorted((number, kind, name) for kind, names in objects.alive.items()
                  for name, number in names.items())
    problems = []
    if left:
        problems.append("never deleted (with the call that made each):\n" + listing(left))
    if objects.not_alive:
        problems.append("deleted while not alive (twice, or never made):\n"
                        + listing(objects.not_alive))
    if objects.without_context:
        problems.append("deleted with no context current:\n" + listing(objects.without_context))
    e2e.check(not problems, "\n".join(problems))


def main():
    args = e2e.parse_args()

    def examine(trace):
        objects = e2e.read_dump(trace, read_objects)
        print("made: " + ", ".join("%d %s" % (n, k) for k, n in sorted(objects.made.items())))
        check_objects(objects)

    return e2e.run_trace_test(args, "e2e_gl_objects", examine)


if __name__ == "__main__":
    sys.exit(main())
