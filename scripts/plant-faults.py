#!/usr/bin/env python3
"""Plants one small, plausible fault at a time in a scratch copy of the repository, builds it,
runs the test suite and lists the faults that survived: a check of the tests, not of the code.

    scripts/plant-faults.py [-j N] [--only REGEX] [--source DIR] [--sanitize | --then-sanitize]
                            [--list] [--keep]
    scripts/plant-faults.py --random N [--seed S] ...    faults no person picked
    scripts/plant-faults.py --random-list FILE ...       some of them again
    scripts/plant-faults.py --check-table [--source DIR] the table's entries whose text is gone

The faults a person picked are the table in scripts/faults/planted.py.

The scratch copies hold the repository (this one, or the worktree given with --source) as it
is now (HEAD plus uncommitted and untracked files, without the ignored ones) and live under a
temporary folder; each worker has a source copy and a build folder of its own, configured and
built once, so every fault costs an incremental build. The unit and GL tests run first and the
rest of the suite only when they pass (ctest stops at the first failure), so most caught
faults finish quickly.

Each fault is a list of edits (file, exact text, replacement); the text must occur exactly
once, and a fault whose text is missing or ambiguous is reported as such instead of being
run, so the table cannot rot silently when the code changes. The unchanged copy must pass
the suite first.

With --random N the faults come from no table but from the code itself: N code lines drawn
with a seeded generator (--seed, default 1) from every C++ and GLSL file under src/ and
shaders/ (comments, blank lines and directives other than #define left out), and on each line
one of its faults: a binary operator swapped (+ and -, * and /, < and <=, > and >=, == and !=,
&& and ||, and their assignments), a literal changed (an integer one more, a real 0 made 1 and
any other real half as large again), or a call deleted (a statement that is a call removed, a
call's whole result replaced by a default value, or a normalisation, clamp or bound dropped
for its first argument). A random fault is named "path:line:column kind: edit"; a file
holding such names, one a line (the survivors as this script lists them), tries those
faults again with --random-list. Faults that do not build count apart, and so do stage files
that no longer compile or link (the driver builds them): the rate is of the faults that build.

A fault counts as caught when a test fails one of its checks (a gtest failure line, an
end-to-end script's FAIL verdict, a Python assertion), or when a test that crashed or timed out
does so again run alone, away from the rest of its stage: the suite is red either way. A
crash or timeout that does not come back is reported apart, as under load that happens
without any fault. With --sanitize the copies are built with AddressSanitizer and
UndefinedBehaviorSanitizer, as the suite's sanitizer run builds them, and a sanitizer's report
counts as a failed check. With --then-sanitize the faults that survive the plain build are
tried again in copies built that way, since the suite's sanitizer run is part of every check
of a change too: a bad access that no picture shows is caught there (that phase copies the
tree again as it is when it starts, so leave the tree alone meanwhile). Exit status: 0 when every
fault was caught, 1 when any was not, 2 when the unchanged copy already fails.

Some random faults change nothing any input could show: a bound whose other side never comes,
a default every caller overwrites, a speed-only constant. scripts/faults/equivalent-faults.txt lists
those a review found, each with its reason, by file, column, line text and edit (so an entry
follows its line as the file around it moves); the summary gives the rate with and without
them.
"""

import argparse
import bisect
import concurrent.futures
import functools
import os
import queue
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FAULTS_DIR = os.path.join(ROOT, "scripts", "faults")
sys.path.insert(0, FAULTS_DIR)
from planted import FAULTS  # noqa: E402

# The test that links every program from the stage files.
LINK_TEST = "ShaderFilesTest.EveryProgramLinksFromTheStageFiles"


def log(*parts):
    print(*parts, flush=True)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def apply_edit(text, edit):
    """text with one edit made: (file, exact text, replacement) replaces the text where it
    occurs, once; a fourth item, an offset, replaces it there (the random faults)."""
    _, find, replace = edit[:3]
    if len(edit) > 3:
        return text[:edit[3]] + replace + text[edit[3] + len(find):]
    return text.replace(find, replace, 1)


def check_patterns(edits, source):
    """None when every edit applies to the text the edits before it leave; else the problem."""
    texts = {}
    for edit in edits:
        path, find = edit[:2]
        text = texts.get(path)
        if text is None:
            full = os.path.join(source, path)
            if not os.path.exists(full):
                return "file not found: %s" % path
            text = read(full)
        if len(edit) > 3:
            if not text.startswith(find, edit[3]):
                return "text not at its place in %s: %r" % (path, find)
        else:
            n = text.count(find)
            if n == 0:
                return "pattern not found in %s: %r" % (path, find)
            if n > 1:
                return "pattern not unique (%d times) in %s: %r" % (n, path, find)
        texts[path] = apply_edit(text, edit)
    return None


# Faults no person picked: drawn at random from the code of src/ and shaders/, each a single
# edit at one place of one line. A random fault is named "path:line:column kind: edit"; the
# part before ": " identifies it as long as the file does not change, so a list of survivors
# can be tried again (--random-list).
CODE_SUFFIXES = (".cpp", ".h", ".c", ".frag", ".vert", ".geom", ".comp", ".glsl")
SHADER_SUFFIXES = (".frag", ".vert", ".geom", ".comp", ".glsl")
# Directives without code in them; a #define's body is code.
DIRECTIVE = re.compile(r"[ \t]*#[ \t]*(?!define\b)\w+")
SWAPS = {"+": "-", "-": "+", "*": "/", "/": "*", "<": "<=", "<=": "<", ">": ">=", ">=": ">",
         "==": "!=", "!=": "==", "&&": "||", "||": "&&", "+=": "-=", "-=": "+=", "*=": "/=",
         "/=": "*="}
# Binary operators only: clang-format puts a space either side of them, and of no unary
# operator, pointer or reference declarator or template bracket.
OPERATOR = re.compile(r"(?<= )(&&|\|\||==|!=|<=|>=|\+=|-=|\*=|/=|[-+*/<>])(?= )")
NUMBER = re.compile(r"(?<![\w.])(0[xX][0-9a-fA-F]+|(?:\d+\.\d*|\.\d+|\d+)(?:[eE][-+]?\d+)?)"
                    r"([fFuUlL]*)(?![\w.])")
CALL_HEAD = re.compile(r"((?:[A-Za-z_]\w*(?:::|\.|->))*[A-Za-z_]\w*)\s*\(")
KEYWORDS = {"if", "for", "while", "switch", "return", "sizeof", "catch", "do", "else", "case",
            "static_assert", "decltype", "alignof", "defined", "layout"}
GLSL_TYPES = r"(?:float|double|int|uint|bool|[biu]?vec[234]|d?mat[234](?:x[234])?)"
# Values built rather than computed: a constructor is no call to leave out.
CONSTRUCTOR = re.compile(r"(?:glm::)?(?:%s|[iu]?vec[234]|mat[234]|quat)\s*\(" % GLSL_TYPES)
# Hints to the processor or the kernel (prefetches, huge pages): no edit inside one can change
# what the program does, only how fast, so none is planted there.
HINT = re.compile(r"\b(?:__builtin_prefetch|fetch|madvise)\s*\(")
# Calls whose first argument has the type of their result, so dropping the call leaves code
# that builds: a forgotten normalisation, clamp or bound.
PASS_THROUGH = re.compile(r"(?<![\w.:>])((?:std::|glm::)?(?:normalize|clamp|max|min|abs|fabs))"
                          r"\s*\(")


def masked(text):
    """text with its comments and the insides of its string and character literals blanked
    (newlines kept), so that the patterns below see code only, at the same offsets."""
    out = list(text)

    def blank(start, end):
        for k in range(start, end):
            if out[k] != "\n":
                out[k] = " "

    i, n = 0, len(text)
    while i < n:
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            blank(i, end)
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            blank(i, end)
            i = end
        elif text[i] in "\"'":
            end = i + 1
            while end < n and text[end] not in (text[i], "\n"):
                end += 2 if text[end] == "\\" else 1
            blank(i + 1, min(end, n))  # the quotes stay
            i = end + 1
        else:
            i += 1
    return "".join(out)


def closing(code, open_at):
    """The offset just past the parenthesis matching the one at open_at, or None."""
    depth = 0
    for k in range(open_at, len(code)):
        if code[k] == "(":
            depth += 1
        elif code[k] == ")":
            depth -= 1
            if depth == 0:
                return k + 1
    return None


def first_argument(code, open_at, close_at):
    """(start, end) of the first top-level argument inside the parentheses."""
    depth = 0
    for k in range(open_at + 1, close_at - 1):
        if code[k] in "([{":
            depth += 1
        elif code[k] in ")]}":
            depth -= 1
        elif code[k] == "," and depth == 0:
            return open_at + 1, k
    return open_at + 1, close_at - 1


def call_chain_end(code, start):
    """The end of the call chain starting at `start` (f(a), a.f(b).g(c), ns::f(a)), or None
    when no call starts there."""
    end = None
    pos = start
    while True:
        m = CALL_HEAD.match(code, pos)
        if not m or m.group(1).split("::")[-1] in KEYWORDS:
            return end
        close = closing(code, m.end() - 1)
        if close is None:
            return end
        end = close
        link = re.match(r"\s*(\.|->)", code[end:])
        if not link:
            return end
        pos = end + link.end()


def number_edit(token, suffix):
    """A plausible other value for a literal: an integer one more, a real 0 turned into 1 and
    any other real half as large again."""
    if token[:2] in ("0x", "0X"):
        return "0x%x%s" % (int(token, 16) + 1, suffix)
    if re.fullmatch(r"\d+", token) and "f" not in suffix.lower():
        return "%d%s" % (int(token) + 1, suffix)
    value = float(token)
    text = "%g" % (value * 1.5 if value else 1.0)
    if not re.search(r"[.eE]", text):
        text += ".0"
    return text + suffix


def line_starts(text):
    starts = [0]
    for m in re.finditer("\n", text):
        starts.append(m.end())
    return starts


def candidates(path, text):
    """Every random fault of one file: (line, column, kind, offset, old text, new text)."""
    code = masked(text)
    starts = line_starts(text)
    shader = path.endswith(SHADER_SUFFIXES)
    found = []
    hints = [(m.start(), closing(code, m.end() - 1) or len(code)) for m in HINT.finditer(code)]

    def add(offset, kind, old, new):
        line = bisect.bisect_right(starts, offset)
        in_hint = any(a <= offset + len(old) - len(old.lstrip()) < b for a, b in hints)
        if not DIRECTIVE.match(code, starts[line - 1]) and old != new and not in_hint:
            found.append((line, offset - starts[line - 1] + 1, kind, offset, old, new))

    for m in OPERATOR.finditer(code):
        add(m.start(), "operator", m.group(1), SWAPS[m.group(1)])
    for m in NUMBER.finditer(code):
        add(m.start(), "literal", m.group(0), number_edit(m.group(1), m.group(2)))

    # A statement that is a call, removed with its line. The code line before it must end a
    # statement or open a block, so that nothing else becomes part of another statement.
    for m in re.finditer(r"^[ \t]*(?=[A-Za-z_])", code, re.M):
        end = call_chain_end(code, m.end())
        semi = end and re.match(r"[ \t]*;[ \t]*(\n|$)", code[end:])
        if not semi:
            continue
        before = code[:m.start()].rstrip()
        if before and before[-1] not in ";{}:":
            continue
        # Not a declaration such as a constructor's, `Name(const Type& other);`.
        if re.search(r"[\w>&*][ \t]+[A-Za-z_]", code[code.index("(", m.end()):end]):
            continue
        add(m.start(), "call", text[m.start():end + semi.end()], "")

    # A call's whole result replaced by a default: `x = f(..);` and `return f(..);`.
    for m in re.finditer(r"(?:(?<=[^=!<>+\-*/%&|^])=[ \t]*|\breturn[ \t]+)(?=[A-Za-z_])", code):
        start = m.end()
        end = call_chain_end(code, start)
        if not end or not re.match(r"\s*;", code[end:]) or CONSTRUCTOR.match(code, start):
            continue
        head = code[starts[bisect.bisect_right(starts, start) - 1]:start]
        if not shader:
            if re.search(r"\bauto\b", head):
                continue
            add(start, "result", text[start:end], "{}")
            continue
        # GLSL has no value-initialiser: the type comes from the declaration on the line or
        # earlier in the file, or from the function's header for a return.
        if head.lstrip().startswith("return"):
            headers = list(re.finditer(r"^(\w+)\s+\w+\s*\(", code[:start], re.M))
            glsl_type = headers[-1].group(1) if headers else None
            if glsl_type and not re.fullmatch(GLSL_TYPES, glsl_type):
                glsl_type = None
        else:
            declared = re.search(r"\b(%s)\s+\w+\s*(?:\[\w*\])?\s*=\s*$" % GLSL_TYPES, head)
            if declared:
                glsl_type = declared.group(1)
            else:
                target = re.search(r"(?<![.\w])(\w+)\s*=\s*$", head)
                decl = target and list(re.finditer(
                    r"\b(%s)\s+%s\b" % (GLSL_TYPES, target.group(1)), code[:start]))
                glsl_type = decl[-1].group(1) if decl else None
        if glsl_type:
            add(start, "result", text[start:end], "%s(0)" % glsl_type)

    # A call dropped, its first argument kept.
    for m in PASS_THROUGH.finditer(code):
        close = closing(code, m.end() - 1)
        if close:
            a, b = first_argument(code, m.end() - 1, close)
            add(m.start(), "unwrap", text[m.start():close], "(%s)" % text[a:b].strip())
    return found


def short(snippet, width=60):
    one = " ".join(snippet.split())
    return one if len(one) <= width else one[:width - 3] + "..."


def random_faults(source):
    """Every random fault of the code files under src/ and shaders/: {name: edits}, grouped
    by line, in file and line order."""
    files = subprocess.run(["git", "ls-files", "-co", "--exclude-standard", "src", "shaders"],
                           cwd=source, check=True, stdout=subprocess.PIPE,
                           text=True).stdout.split()
    by_line = {}
    for path in sorted(f for f in files if f.endswith(CODE_SUFFIXES)):
        full = os.path.join(source, path)
        if not os.path.isfile(full):
            continue
        for line, col, kind, offset, old, new in candidates(path, read(full)):
            name = "%s:%d:%d %s: %s -> %s" % (path, line, col, kind, short(old),
                                              short(new) or "(removed)")
            by_line.setdefault((path, line), {})[name] = [(path, old, new, offset)]
    return by_line


def fault_key(name):
    """What identifies a random fault: "path:line:column kind"."""
    m = re.search(r"\S+:\d+:\d+ (?:operator|literal|call|result|unwrap)\b", name)
    return m.group(0) if m else None


EQUIVALENT_LIST = os.path.join(FAULTS_DIR, "equivalent-faults.txt")


def equivalent_faults():
    """The reviewed list of faults no input can tell from the code: {(path, column, line text,
    edit): reason}, the line text with its spaces squeezed."""
    entries = {}
    if not os.path.exists(EQUIVALENT_LIST):
        return entries
    for number, line in enumerate(read(EQUIVALENT_LIST).splitlines(), 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        fields = [f.strip() for f in line.split(" | ", 3)]
        place = re.fullmatch(r"(\S+):(\d+)", fields[0])
        if len(fields) != 4 or not place:
            raise SystemExit("%s:%d: want path:column | edit | reason | line" % (
                EQUIVALENT_LIST, number))
        key = (place.group(1), int(place.group(2)), " ".join(fields[3].split()), fields[1])
        entries[key] = fields[2]
    return entries


def equivalence_of(name, source, entries):
    """The reviewed reason why the random fault `name` changes nothing, or None."""
    m = re.match(r"(\S+):(\d+):(\d+) \w+: (.*)$", name)
    if not m:
        return None
    path, line = m.group(1), int(m.group(2))
    full = os.path.join(source, path)
    lines = read(full).splitlines() if os.path.isfile(full) else []
    text = " ".join(lines[line - 1].split()) if line <= len(lines) else ""
    return entries.get((path, int(m.group(3)), text, m.group(4)))


def pick_random(by_line, count, seed):
    """`count` faults on as many different code lines, each line and then one of its faults
    drawn with the seeded generator, so that a seed names the same sample on the same code."""
    rng = random.Random(seed)
    lines = sorted(by_line)
    chosen = {}
    for key in rng.sample(lines, min(count, len(lines))):
        names = sorted(by_line[key])
        name = rng.choice(names)
        chosen[name] = by_line[key][name]
    return chosen


def pick_listed(by_line, list_file):
    """The random faults named in a file, one a line (a survivor list as this script prints
    it will do); the keys it names that match no fault of the code as it is now."""
    wanted = [fault_key(line) for line in read(list_file).splitlines()]
    wanted = [k for k in wanted if k]
    every = {fault_key(n): (n, e) for faults in by_line.values() for n, e in faults.items()}
    chosen = {every[k][0]: every[k][1] for k in wanted if k in every}
    return chosen, [k for k in wanted if k not in every]


def copy_tree(source, dest):
    """The tracked and untracked files of the repository at `source`, as they are on disk,
    into dest."""
    files = subprocess.run(["git", "ls-files", "-coz", "--exclude-standard"], cwd=source,
                           check=True, stdout=subprocess.PIPE).stdout.split(b"\0")
    for rel in files:
        if not rel:
            continue
        rel = rel.decode()
        src = os.path.join(source, rel)
        if not os.path.isfile(src):
            continue  # deleted but not yet committed
        out = os.path.join(dest, rel)
        os.makedirs(os.path.dirname(out), exist_ok=True)
        shutil.copy2(src, out)


@functools.lru_cache(maxsize=None)
def pinned_environment():
    """This process's environment with Mesa's override and the driver pin of scripts/test.sh
    applied (scripts/lib/preamble.sh), so that a fault is judged on the driver the references
    were drawn on."""
    out = subprocess.run(
        ["bash", "-c", 'source "$1" && mesa_override && pin_llvmpipe && env -0', "bash",
         os.path.join(ROOT, "scripts", "lib", "preamble.sh")],
        stdout=subprocess.PIPE, check=True).stdout
    return dict(item.decode().split("=", 1) for item in out.split(b"\0") if b"=" in item)


# A ctest result line, e.g. " 12/160 Test  #12: gl.Foo .......***Failed    0.52 sec"; names may
# hold spaces and dots of their own (parameterised gtest names), so the status is found from
# the end of the line.
RESULT = re.compile(r"^\s*\d+/\d+ Test\s+#\d+: (.*?)[ .]*"
                    r"((?:Subprocess |Child )?[^\s.]*\*{3}.*?|Passed)\s+[\d.]+ sec\s*$", re.M)
# What a test prints when one of its checks fails: gtest's failure lines (an exception out of
# a test body among them, "unknown file: Failure"), the end-to-end scripts' verdict, a Python
# assertion, and in a sanitizer build the sanitizers' reports (a bad access, a leak, undefined
# behaviour), which name the fault as surely as a check does.
ASSERTION = re.compile(r"^.*:\d+: Failure$|^unknown file: Failure$|^FAIL: |^AssertionError|"
                       r"^E\s+assert |"
                       r"^==\d+==ERROR: (?:Address|Leak)Sanitizer|: runtime error: ", re.M)


def classify(out):
    """The failed tests of one ctest run, split into those an assertion failed and those that
    timed out, crashed or ended badly without any failed check (a catch only by accident)."""
    asserted, broken = [], []
    results = list(RESULT.finditer(out))
    for k, m in enumerate(results):
        name, status = m.group(1), m.group(2)
        if status == "Passed" or "Skipped" in status or "Disabled" in status:
            continue
        end = results[k + 1].start() if k + 1 < len(results) else len(out)
        if status == "***Failed" and ASSERTION.search(out, m.end(), end):
            asserted.append(name)
        else:
            broken.append("%s (%s)" % (name, status.strip("*")))
    return asserted, broken


class Slot:
    """One worker: a source copy, its build folder and an X server for the GL tests."""

    def __init__(self, base, number, args, sanitize):
        self.sanitize = sanitize
        self.src = os.path.join(base, "slot%d" % number, "src")
        self.build = os.path.join(base, "slot%d" % number, "build")
        self.log_dir = os.path.join(base, "slot%d" % number, "logs")
        self.args = args
        self.xvfb = None
        self.display = None

    def prepare(self):
        os.makedirs(self.log_dir, exist_ok=True)
        copy_tree(self.args.source, self.src)
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-noreset",
             "-nolisten", "tcp", "-br"], pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        self.run(["cmake", "-S", self.src, "-B", self.build] +
                 (["-DRENDERER_SANITIZE=ON"] if self.sanitize else []), "configure")
        if self.build_tree("initial") != 0:
            raise RuntimeError("the unchanged copy does not build; see %s" % self.log_dir)

    def close(self):
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait()

    def env(self):
        env = dict(pinned_environment(), DISPLAY=self.display)
        env.setdefault("LP_NUM_THREADS", "2")
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def run(self, argv, tag):
        path = os.path.join(self.log_dir, re.sub(r"\W+", "_", tag) + ".log")
        with open(path, "a") as out:
            return subprocess.run(argv, stdout=out, stderr=subprocess.STDOUT,
                                  env=self.env()).returncode

    def build_tree(self, tag):
        return self.run(["cmake", "--build", self.build, "-j", str(self.args.build_jobs)], tag)

    def ctest(self, label_args, tag, stop=True):
        """(tests failed by an assertion, tests that timed out, crashed or failed without one)."""
        out = subprocess.run(
            ["ctest", "--test-dir", self.build, "-j", str(self.args.ctest_jobs),
             "--output-on-failure", "--timeout", str(self.args.test_timeout)] + (["--stop-on-failure"] if stop else []) + label_args,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=self.env(), text=True,
            errors="replace").stdout
        with open(os.path.join(self.log_dir, re.sub(r"\W+", "_", tag) + ".log"), "a") as f:
            f.write(out)
        asserted, broken = classify(out)
        if not asserted and not broken and re.search(r"[1-9]\d* tests? failed|Errors while "
                                                      r"running CTest", out):
            broken = ["(ctest error, see the log)"]
        return asserted, broken

    def suite(self, tag):
        """What failed of the unit and GL tests, or, when they all pass, of the rest. A stage
        that failed only by crashes runs again to the end, so an assertion that
        --stop-on-failure cut short still counts; not one where a test timed out, as a fault
        that makes one test loop forever most often makes every test that reaches it hang."""
        for labels in (["-L", "^(unit|gl)$"], ["-LE", "^(unit|gl)$"]):
            asserted, broken = self.ctest(labels, tag)
            if broken and not asserted and not any("Timeout" in b for b in broken):
                asserted, broken = self.ctest(labels, tag + " again", stop=False)
            if asserted or broken:
                return asserted, broken
        return [], []

    def try_fault(self, name, edits):
        originals = {}
        try:
            for edit in edits:
                full = os.path.join(self.src, edit[0])
                if full not in originals:
                    originals[full] = read(full)
                write(full, apply_edit(read(full), edit))
            if self.build_tree(name) != 0:
                return "does not build", []
            # A stage file is built by the driver: one that no longer links is a fault that
            # does not build, not one a test caught.
            if any(e[0].endswith(SHADER_SUFFIXES) for e in edits) and any(self.ctest(
                    ["-R", "^" + re.escape(LINK_TEST) + "$"], name + " link")):
                return "does not build", ["a stage does not compile or link"]
            asserted, broken = self.suite(name)
            if asserted:
                return "caught", asserted
            if not broken:
                return "SURVIVED", []
            # The first test that broke, once more on its own: a fault that crashes it or
            # makes it hang does so again; the load of its stage's other tests does not.
            first = re.match(r"(.*) \((.*)\)$", broken[0])
            if first:
                again_asserted, again = self.ctest(["-R", "^" + re.escape(first.group(1)) + "$"],
                                                   name + " alone")
                if again_asserted or again:
                    return "caught", ["%s (%s, again alone)" % (first.group(1), first.group(2))]
            return "TIMEOUT OR CRASH", broken
        finally:
            for full, text in originals.items():
                write(full, text)


def run_faults(names, faults, results, args, sanitize):
    """Tries the named faults on args.jobs workers, each built with or without the sanitizers;
    results[name] = (status, details). 2 when the unchanged copy already fails."""
    base = tempfile.mkdtemp(prefix="plant-faults-")
    log("scratch copies in %s; %d faults to try, %d workers%s" % (
        base, len(names), args.jobs, ", built with the sanitizers" if sanitize else ""))
    slots = [Slot(base, k, args, sanitize) for k in range(max(1, min(args.jobs, len(names))))]
    free = queue.Queue()
    lock = threading.Lock()
    started = time.monotonic()
    keep = args.keep
    try:
        with concurrent.futures.ThreadPoolExecutor(len(slots)) as pool:
            for future in [pool.submit(s.prepare) for s in slots]:
                future.result()
        # A suite that fails without any fault would count every fault as caught.
        asserted, broken = slots[0].suite("unchanged")
        failed = asserted + broken
        if failed:
            log("the unchanged tree fails %s; logs in %s" % (" ".join(failed), slots[0].log_dir))
            keep = True
            return 2
        for s in slots:
            free.put(s)

        def attempt(name):
            slot = free.get()
            try:
                result = slot.try_fault(name, faults[name])
            finally:
                free.put(slot)
            with lock:
                results[name] = result
                log("[%3d s] %-45s %s %s" % (time.monotonic() - started, name, result[0],
                                            " ".join(result[1][:3])))

        with concurrent.futures.ThreadPoolExecutor(len(slots)) as pool:
            for future in [pool.submit(attempt, n) for n in names]:
                future.result()
    finally:
        for s in slots:
            s.close()
        if keep:
            log("kept %s" % base)
        else:
            shutil.rmtree(base, ignore_errors=True)
    return 0


def main():
    # JOBS caps the defaults on small machines, as it caps the other scripts' builds.
    cores = int(os.environ.get("JOBS") or os.cpu_count() or 1)
    parser = argparse.ArgumentParser(
        prog="scripts/plant-faults.py", description=__doc__.split("\n\n")[0],
        epilog="Environment: JOBS (default nproc) caps the default workers at half of it and "
        "the default build and ctest jobs at it.")
    parser.add_argument("-j", "--jobs", type=int, default=max(1, min(3, cores // 2)),
                        help="faults tried at once")
    parser.add_argument("--build-jobs", type=int, default=min(2, cores),
                        help="make jobs per build")
    parser.add_argument("--ctest-jobs", type=int, default=min(4, cores),
                        help="ctest jobs per fault")
    parser.add_argument("--test-timeout", type=int, default=300,
                        help="seconds a test without a timeout of its own may take (a fault "
                        "can make one loop forever)")
    parser.add_argument("--only", help="only the faults whose name matches this regex")
    parser.add_argument("--list", action="store_true", help="list the faults and stop")
    parser.add_argument("--check-table", action="store_true",
                        help="list the table's faults whose text is missing or ambiguous in the "
                        "tree, build nothing; status 1 if any")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    parser.add_argument("--source", default=ROOT,
                        help="the repository (or worktree) to plant into; default: this one")
    parser.add_argument("--sanitize", action="store_true",
                        help="build with the sanitizers, as the suite's sanitizer run does")
    parser.add_argument("--then-sanitize", action="store_true",
                        help="try the faults that survive again, built with the sanitizers")
    parser.add_argument("--random", type=int, metavar="N",
                        help="instead of the table, N faults drawn at random from the code")
    parser.add_argument("--seed", type=int, default=1, help="the random sample's seed")
    parser.add_argument("--random-list", metavar="FILE",
                        help="instead of the table, the random faults named in FILE")
    args = parser.parse_args()
    args.source = os.path.abspath(args.source)

    drawn = args.random is not None or args.random_list
    if not drawn:
        faults = FAULTS
    elif args.random_list:
        faults, unknown = pick_listed(random_faults(args.source), args.random_list)
        for key in unknown:
            log("no such random fault in the code as it is now: %s" % key)
    else:
        faults = pick_random(random_faults(args.source), args.random, args.seed)
    faults = {n: e for n, e in faults.items() if not args.only or re.search(args.only, n)}
    if args.list:
        for name in faults:
            log(name)
        return 0
    if args.check_table:
        problems = {n: check_patterns(e, args.source) for n, e in faults.items()}
        problems = {n: p for n, p in problems.items() if p}
        for name, problem in problems.items():
            log("%s: %s" % (name, problem))
        log("%d of %d faults of the table not found as written" % (len(problems), len(faults)))
        return 1 if problems else 0

    results = {}
    runnable = []
    for name, edits in faults.items():
        problem = check_patterns(edits, args.source)
        if problem:
            results[name] = ("NOT APPLIED", [problem])
        else:
            runnable.append(name)

    if run_faults(runnable, faults, results, args, args.sanitize) == 2:
        return 2
    survivors = [n for n in runnable if results[n][0] in ("SURVIVED", "TIMEOUT OR CRASH")]
    sanitizer_catches = []
    if args.then_sanitize and survivors:
        log("")
        log("the %d faults not caught, again built with the sanitizers" % len(survivors))
        again = {}
        if run_faults(survivors, faults, again, args, True) == 2:
            return 2
        for name, result in again.items():
            if result[0] == "caught":
                results[name] = result
                sanitizer_catches.append(name)

    log("")
    groups = {}
    for name in faults:
        status, detail = results[name]
        groups.setdefault(status, []).append((name, detail))
    for status in ("caught", "SURVIVED", "TIMEOUT OR CRASH", "does not build", "NOT APPLIED"):
        entries = groups.get(status, [])
        log("%s: %d" % (status, len(entries)))
        if status != "caught":
            for name, detail in entries:
                log("  %s%s" % (name, (": " + detail[0]) if detail else ""))
    caught = len(groups.get("caught", []))
    log("%d of %d faults caught" % (caught, len(faults)))
    by_crash = [n for n, d in groups.get("caught", []) if d and d[0].endswith("again alone)")]
    for what, names in (("by a crash or hang that came back run alone", by_crash),
                        ("only by the build with the sanitizers", sanitizer_catches)):
        if names:
            log("  of those, %d %s:" % (len(names), what))
            for name in names:
                log("    %s: %s" % (name, results[name][1][0]))
    if drawn:
        # Faults that do not build (the compiler's or the driver's) test no test.
        built = len(faults) - len(groups.get("does not build", [])) - len(
            groups.get("NOT APPLIED", []))
        log("random faults: %d of the %d that build caught (%.0f %%); %d do not build" % (
            caught, built, 100.0 * caught / built if built else 0.0,
            len(groups.get("does not build", []))))
        entries = equivalent_faults()
        equivalent = {}
        for status in ("SURVIVED", "TIMEOUT OR CRASH"):
            for name, _ in groups.get(status, []):
                reason = equivalence_of(name, args.source, entries)
                if reason:
                    equivalent[name] = reason
        if equivalent:
            log("%d of those not caught are on the reviewed list of faults that change nothing "
                "(%s):" % (len(equivalent), os.path.relpath(EQUIVALENT_LIST, ROOT)))
            for name, reason in equivalent.items():
                log("  %s: %s" % (name, reason))
            rest = built - len(equivalent)
            log("random faults: %d of the %d that build and change something caught (%.0f %%)" % (
                caught, rest, 100.0 * caught / rest if rest else 0.0))
    return 0 if caught == len(faults) else 1


if __name__ == "__main__":
    sys.exit(main())
