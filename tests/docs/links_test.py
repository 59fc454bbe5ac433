"""The README and the pages under docs/ point only at what exists.

Pages: README.md and every docs/*.md.

Links: every inline link and image, [text](target) or ![alt](target), outside code. A target
with a scheme (https:, mailto:) is not checked. The rest is a path relative to the page, an
optional #anchor, or both. The path must exist. The anchor must name a heading of the target
page, by GitHub's rule: the heading's text lowercased, every character that is not a letter, a
decimal digit, a space, a hyphen or an underscore dropped, spaces turned into hyphens, and -1, -2, ...
added to the second and later headings with the same result.

Paths: every word of inline code (`...`) and of fenced code blocks, with surrounding brackets,
parentheses and trailing punctuation stripped, that is one of
  - a path with a '/' whose first part names an entry at the repository's root (scripts/,
    tests/, .ci/, ...), taken from the root; it may hold a glob ('*'), which must match;
  - a bare file name with a source extension (.cpp .h .c .py .sh .inc .supp and the stage
    files' .vert .frag .geom), which must exist somewhere in the repository.
Everything else is not taken for a repository path: the build's outputs (build*/, run/),
placeholders (BUILD_DIR/, path/to/model.obj), absolute paths, paths from the demo's run folder
(../resources/), bare names of data files and outputs (large.obj, differences.txt) and options.
"""

import fnmatch
import glob
import os
import re
import sys
import tempfile
import unicodedata
import unittest

REPO = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

SOURCE_EXTENSIONS = (".cpp", ".h", ".c", ".py", ".sh", ".inc", ".supp", ".vert", ".frag",
                     ".geom")
# What GitHub keeps of a heading: letters, marks, decimal digits and connectors ('_').
WORD = {"Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Pc"}
FENCE = re.compile(r"^\s*(```|~~~)")
CODE_SPAN = re.compile(r"(`+)(.+?)\1")
LINK = re.compile(r"!?\[((?:[^\[\]]|\[[^\]]*\])*)\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
HEADING = re.compile(r"^ {0,3}(#{1,6})\s+(.*?)\s*#*\s*$")


def is_build_output(name):
    return name.startswith("build") or name == "run" or name == ".git"


def pages(root):
    found = [os.path.join(root, "README.md")]
    found += sorted(glob.glob(os.path.join(root, "docs", "*.md")))
    return [p for p in found if os.path.isfile(p)]


def split_code(text):
    """The page's prose lines (code spans left in) and the lines of its fenced code blocks."""
    prose, code, fenced = [], [], None
    for line in text.splitlines():
        fence = FENCE.match(line)
        if fenced is None and fence:
            fenced = fence.group(1)
        elif fenced is not None and fence and fence.group(1) == fenced:
            fenced = None
        elif fenced is not None:
            code.append(line)
        else:
            prose.append(line)
    return prose, code


def slug(heading):
    text = LINK.sub(lambda m: m.group(1), heading)
    text = text.lower()
    text = "".join(c for c in text if c in " -" or unicodedata.category(c) in WORD)
    return text.replace(" ", "-")


def anchors(text):
    prose, _ = split_code(text)
    seen, result = {}, set()
    for line in prose:
        m = HEADING.match(line)
        if not m:
            continue
        base = slug(m.group(2))
        count = seen.get(base, 0)
        seen[base] = count + 1
        result.add(base if count == 0 else "%s-%d" % (base, count))
    return result


def links(text):
    prose, _ = split_code(text)
    for line in prose:
        line = CODE_SPAN.sub(lambda m: " " * len(m.group(0)), line)
        for m in LINK.finditer(line):
            yield m.group(2)


def code_words(text):
    prose, code = split_code(text)
    for line in prose:
        for m in CODE_SPAN.finditer(line):
            yield from m.group(2).split()
    for line in code:
        yield from line.split()


def repository_files(root):
    for folder, dirs, files in os.walk(root):
        if folder == root:
            dirs[:] = [d for d in dirs if not is_build_output(d)]
        for name in files:
            yield name


def path_problem(root, word, names):
    """None if WORD is no repository path or names one that exists, else the reason."""
    word = word.strip("()[]<>'\",;:")
    word = word.rstrip(".")
    if not word:
        return None
    if "/" in word:
        first = word.split("/", 1)[0]
        if first in ("", ".", "..") or is_build_output(first):
            return None
        if not os.path.exists(os.path.join(root, first)):
            return None
        target = os.path.join(root, word)
        if "*" in word:
            return None if glob.glob(target) else "no file matches"
        return None if os.path.exists(target) else "no such path"
    if word.lower().endswith(SOURCE_EXTENSIONS):
        if any(fnmatch.fnmatchcase(name, word) for name in names):
            return None
        return "no such file anywhere in the repository"
    return None


def problems(root):
    """Every link, anchor and backticked path of the pages under ROOT that leads nowhere."""
    found = []
    names = set(repository_files(root))
    for page in pages(root):
        with open(page, encoding="utf-8") as f:
            text = f.read()
        shown = os.path.relpath(page, root)
        for target in links(text):
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                continue
            path, _, anchor = target.partition("#")
            file = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
            if not os.path.exists(file):
                found.append("%s: link to %s: no such file" % (shown, target))
                continue
            if anchor and file.endswith(".md"):
                with open(file, encoding="utf-8") as f:
                    if anchor not in anchors(f.read()):
                        found.append("%s: link to %s: no such section" % (shown, target))
        for word in code_words(text):
            reason = path_problem(root, word, names)
            if reason:
                found.append("%s: `%s`: %s" % (shown, word, reason))
    return found


class RepositoryPages(unittest.TestCase):
    def test_every_link_anchor_and_path_resolves(self):
        self.assertEqual(problems(REPO), [])

    def test_the_readme_and_docs_are_read(self):
        # A moved README or docs folder would leave nothing to check.
        shown = [os.path.relpath(p, REPO) for p in pages(REPO)]
        self.assertIn("README.md", shown)
        self.assertIn(os.path.join("docs", "testing.md"), shown)


class Checker(unittest.TestCase):
    """The checker on a small tree of its own: what it must find and what it must let pass."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        os.makedirs(os.path.join(self.root, "docs"))
        os.makedirs(os.path.join(self.root, "scripts"))
        open(os.path.join(self.root, "scripts", "run.sh"), "w").close()
        self.write("docs/frame.md", "# How the frame works\n\n## Frame: the passes, in order\n"
                   "\n## Notes\n\n## Notes\n")

    def tearDown(self):
        self.dir.cleanup()

    def write(self, name, text):
        with open(os.path.join(self.root, name), "w", encoding="utf-8") as f:
            f.write(text)

    def test_github_anchors(self):
        self.assertEqual(slug("Frame: the work the design orders, and the distance from it"),
                         "frame-the-work-the-design-orders-and-the-distance-from-it")
        self.assertEqual(slug("The `src/` folder and [its rules](x.md)"),
                         "the-src-folder-and-its-rules")
        self.assertEqual(slug("Every 800 × 600 pixel"), "every-800--600-pixel")
        self.assertEqual(anchors("# A\n## Notes\n```\n# not a heading\n```\n## Notes\n"),
                         {"a", "notes", "notes-1"})

    def test_resolving_links_anchors_and_paths_pass(self):
        self.write("README.md", "[passes](docs/frame.md#frame-the-passes-in-order), "
                   "[top](#title), [second](docs/frame.md#notes-1), [web](https://x.org/a#b)\n"
                   "# Title\n`scripts/run.sh --help`, `scripts/*.sh`, `run.sh`, `build/x/y`,\n"
                   "`BUILD_DIR/tests/`, `../resources/models/blob.obj`, `path/to/model.obj`\n"
                   "```sh\nscripts/run.sh /tmp/shot.png\n```\n")
        self.assertEqual(problems(self.root), [])

    def test_a_broken_link_anchor_or_path_fails(self):
        self.write("README.md", "[gone](docs/layout.md) [typo](docs/frame.md#the-pases)\n"
                   "[third](docs/frame.md#notes-2)\n"
                   "Run `scripts/test.sh`, then (`render.cpp`).\n"
                   "```sh\nscripts/bench.sh --frames 3\n```\n"
                   "`[not](a-link.md)` is code.\n")
        with open(os.path.join(self.root, "docs", "frame.md"), encoding="utf-8") as f:
            frame = f.read()
        self.write("docs/frame.md", frame + "\n[back](../README.md#no-such-heading)\n")
        self.assertEqual(sorted(problems(self.root)), sorted([
            "README.md: link to docs/layout.md: no such file",
            "README.md: link to docs/frame.md#the-pases: no such section",
            "README.md: link to docs/frame.md#notes-2: no such section",
            "README.md: `scripts/test.sh`: no such path",
            "README.md: `render.cpp`: no such file anywhere in the repository",
            "README.md: `scripts/bench.sh`: no such path",
            os.path.join("docs", "frame.md")
            + ": link to ../README.md#no-such-heading: no such section",
        ]))


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=1).result
    sys.exit(0 if result.wasSuccessful() else 1)
