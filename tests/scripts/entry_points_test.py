"""The entry points in scripts/: each answers --help and -h with its usage, rejects an option it
does not know before building anything, and takes the shared settings from
scripts/lib/preamble.sh instead of writing them out again. Nothing here builds or starts X."""

import os
import re
import subprocess
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SCRIPTS = os.path.join(ROOT, "scripts")
ENTRY_POINTS = sorted(
    name for name in os.listdir(SCRIPTS)
    if os.path.isfile(os.path.join(SCRIPTS, name)) and name.endswith((".sh", ".py")))

# Those that take no free arguments, so a stray option must stop them.
STRICT = ["bench-import.sh", "bench-scale.sh", "fuzz.sh", "generate-assets.sh", "install-deps.sh",
          "pass-images.sh", "plant-faults.py", "test-native.sh", "test-zink.sh"]

# What the preamble does once for all: Mesa's override, the job count, the private X server,
# the driver pin and line.
WRITTEN_OUT = [r"MESA_GL_VERSION_OVERRIDE", r"\bnproc\b", r"\bXvfb\b", r"start_xvfb",
               r"scripts/(lib/)?(xvfb|gl-driver)\.sh"]
SOURCES_PREAMBLE = re.compile(r'^source ".*/lib/(preamble|demo-run)\.sh"$', re.M)


def run(name, *args, build_dir=None):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "BUILD_DIR")}
    if build_dir:
        env["BUILD_DIR"] = build_dir
    return subprocess.run([os.path.join(SCRIPTS, name), *args], cwd=ROOT, env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)


class EntryPointsTest(unittest.TestCase):
    def test_every_entry_point_is_executable(self):
        self.assertIn("test.sh", ENTRY_POINTS)
        for name in ENTRY_POINTS:
            with self.subTest(name):
                self.assertTrue(os.access(os.path.join(SCRIPTS, name), os.X_OK))

    def test_help_gives_what_it_does_and_its_usage(self):
        for name in ENTRY_POINTS:
            usage = re.compile(r"^\s*(usage:\s*)?scripts/%s(\s|$)" % re.escape(name), re.M)
            for flag in ("--help", "-h"):
                with self.subTest(name, flag=flag):
                    done = run(name, flag)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertRegex(done.stdout, usage)
                    first = done.stdout.splitlines()[0]
                    self.assertTrue(first.strip(), "no line of what it does first")

    def test_an_unknown_option_stops_before_any_build(self):
        for name in STRICT:
            with self.subTest(name), tempfile.TemporaryDirectory() as scratch:
                build = os.path.join(scratch, "build")
                done = run(name, "--no-such-option", build_dir=build)
                self.assertEqual(done.returncode, 2, done.stdout + done.stderr)
                self.assertIn("usage: scripts/" + name, done.stderr)
                self.assertFalse(os.path.exists(build))

    def test_shell_entry_points_source_the_preamble_and_write_none_of_it(self):
        for name in (n for n in ENTRY_POINTS if n.endswith(".sh")):
            with self.subTest(name):
                with open(os.path.join(SCRIPTS, name), encoding="utf-8") as f:
                    text = f.read()
                self.assertTrue(SOURCES_PREAMBLE.search(text), "the preamble is not sourced")
                code = "\n".join(line for line in text.splitlines()
                                 if not line.lstrip().startswith("#"))
                for pattern in WRITTEN_OUT:
                    found = re.search(pattern, code)
                    self.assertIsNone(found, found and "writes out %r" % found.group(0))


if __name__ == "__main__":
    unittest.main()
