"""The section writer of scripts/lib/benchmarks_md.py: each benchmark script rewrites only its own
section of a page that people also edit by hand, so a rewrite must leave every other byte alone."""

import importlib.util
import os
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib",
                      "benchmarks_md.py")
found = importlib.util.spec_from_file_location("benchmarks_md", SCRIPT)
benchmarks_md = importlib.util.module_from_spec(found)
found.loader.exec_module(benchmarks_md)

PAGE = """# Benchmarks

Text written by hand.

<!-- begin frame -->
old frame figures
<!-- end frame -->

Between the sections.

<!-- begin import -->
old import figures
<!-- end import -->
"""


class ReplaceSection(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.page = os.path.join(self.dir.name, "docs", "page.md")

    def tearDown(self):
        self.dir.cleanup()

    def write(self, text):
        os.makedirs(os.path.dirname(self.page), exist_ok=True)
        with open(self.page, "w") as f:
            f.write(text)

    def read(self):
        with open(self.page) as f:
            return f.read()

    def test_replaces_only_its_own_section(self):
        self.write(PAGE)
        benchmarks_md.replace_section(self.page, "frame", "new frame figures\n")
        self.assertEqual(self.read(), PAGE.replace("old frame figures", "new frame figures"))
        # A second run replaces its own output instead of adding another copy.
        benchmarks_md.replace_section(self.page, "frame", "newer\n")
        self.assertEqual(self.read(), PAGE.replace("old frame figures", "newer"))

    def test_body_is_taken_literally(self):
        # Backslashes and group references would be expanded by a regex replacement; a body
        # naming another section's markers must not let a later run replace the wrong text.
        self.write(PAGE)
        body = r"C:\1 \g<0> $1 | `<!-- begin import -->` (quoted)"
        benchmarks_md.replace_section(self.page, "frame", body)
        self.assertEqual(self.read(), PAGE.replace("old frame figures", body))
        benchmarks_md.replace_section(self.page, "import", "new import figures")
        self.assertIn(body, self.read())
        self.assertIn("new import figures", self.read())
        self.assertNotIn("old import figures", self.read())

    def test_missing_section_or_page_is_added_at_the_end(self):
        cases = [
            ("no page yet", None, "<!-- begin scale -->\nS\n<!-- end scale -->\n"),
            ("a page without it", "# Title\n\nText.\n",
             "# Title\n\nText.\n\n<!-- begin scale -->\nS\n<!-- end scale -->\n"),
        ]
        for what, before, after in cases:
            with self.subTest(what):
                if os.path.exists(self.page):
                    os.remove(self.page)
                if before is not None:
                    self.write(before)
                benchmarks_md.replace_section(self.page, "scale", "S")
                self.assertEqual(self.read(), after)


if __name__ == "__main__":
    sys.exit(unittest.main())
