"""What a blind clerk hears of ctavrin: Orca itself, and what it speaks.

Runs under with-at-spi.sh (Xvfb and a D-Bus session of its own, HOME in a temporary
folder), with openbox as the window manager. The test starts Orca with its debug file
(`orca --debug-file FILE`) and its speech sent through speech-dispatcher to ALSA's `null`
device, starts the real program (CTAVRIN_PROGRAM) over the demo service (DEMO_SERVICE) and a
database file of its own, presses keys with xdotool, and reads what Orca spoke: the debug
file's `SPEECH OUTPUT` lines. The accessibility bus carrying an event is not the same as Orca
speaking it; only the latter is what the clerk hears.
"""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

PROGRAM = os.environ["CTAVRIN_PROGRAM"]
DEMO_SERVICE = os.environ["DEMO_SERVICE"]
SOURCE = os.environ["CTAVRIN_SOURCE_DIR"]

# Orca takes its time on a loaded machine, and the accessibility registry may hold the first
# key a program sends it for tens of seconds: every wait is long, and ends as soon as what is
# waited for is spoken.
WAIT = 120.0

SITECUSTOMIZE = """
import builtins, os
_open = builtins.open
_log = os.environ.get("ORCA_TEST_DEBUG_FILE")
def open(file, mode="r", buffering=-1, *rest, **named):
    if _log and file == _log and "w" in mode:
        buffering = 1
    return _open(file, mode, buffering, *rest, **named)
builtins.open = open
"""

SPEECH = re.compile(r"SPEECH OUTPUT: '(.*?)' ?(\{.*)?$")


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Orca:
    """Orca with a debug file; what it spoke, utterance by utterance."""

    def __init__(self, folder):
        self.log = os.path.join(folder, "orca-debug.txt")
        config = os.path.join(os.environ["XDG_CONFIG_HOME"], "speech-dispatcher")
        os.makedirs(config, exist_ok=True)
        # Speech goes to a device that drops it: these machines have no sound card.
        with open(os.path.join(config, "speechd.conf"), "w", encoding="utf-8") as f:
            f.write('AudioOutputMethod "alsa"\nAudioALSADevice "null"\n'
                    'AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"\n'
                    'DefaultModule espeak-ng\n')
        # Orca writes its debug file through a buffer, so that its last lines would wait for
        # more to come: the file is opened line-buffered instead (a sitecustomize module of
        # the test's own, for Orca's Python alone).
        hook = os.path.join(folder, "orca-hook")
        os.makedirs(hook, exist_ok=True)
        with open(os.path.join(hook, "sitecustomize.py"), "w", encoding="utf-8") as f:
            f.write(SITECUSTOMIZE)
        environment = dict(os.environ, PYTHONPATH=hook, ORCA_TEST_DEBUG_FILE=self.log)
        self.process = subprocess.Popen(["orca", "--replace", "--debug-file", self.log],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        env=environment)
        if self.wait_for(lambda said: "Screen reader on." in said) is None:
            self.stop()
            raise AssertionError("Orca never started")

    def lines(self):
        try:
            with open(self.log, encoding="utf-8", errors="replace") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def spoken(self, since=0):
        """What Orca spoke from the mark `since` on (a mark is mark()'s number)."""
        said = []
        for line in self.lines()[since:]:
            match = SPEECH.search(line)
            if match:
                said.append(match.group(1))
        return said

    def mark(self):
        return len(self.lines())

    def wait_for(self, what, since=0, seconds=WAIT):
        """The speech since the mark once what(speech) holds; None when it never does."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            said = self.spoken(since)
            if what(said):
                return said
            time.sleep(0.3)
        return None

    def stop(self):
        stop(self.process)


def key(*keys):
    subprocess.run(["xdotool", "key", "--delay", "150", *keys], check=True)


def echo(utterance):
    """Whether an utterance is Orca's echo of a key pressed ("tab ", "space ")."""
    return utterance.endswith(" ")


class OrcaTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for tool in ("orca", "openbox", "xdotool"):
            if shutil.which(tool) is None:
                raise unittest.SkipTest(tool + " missing (run scripts/install-deps.sh)")
        cls.dir = tempfile.TemporaryDirectory(dir=os.environ.get("SCRATCH"))
        cls.windowManager = subprocess.Popen(["openbox"], stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL)
        cls.service = subprocess.Popen([DEMO_SERVICE, "--email", "leitor@example.com",
                                        "--password", "segredo"],
                                       stdout=subprocess.PIPE, text=True)
        line = cls.service.stdout.readline()
        match = re.search(r"(http://127\.0\.0\.1:\d+/api/v1/)", line)
        if not match:
            cls.tearDownClass()
            raise AssertionError("the demo service did not start: " + line)
        database = os.path.join(cls.dir.name, "tavrin.fdb")
        subprocess.run(["bash", os.path.join(SOURCE, "scripts/create-db.sh"), database,
                        os.path.join(SOURCE, "db/demo-sacados.sql")],
                       check=True, stdout=subprocess.DEVNULL)
        cls.settings = os.path.join(cls.dir.name, "CTavrin.Ini")
        with open(cls.settings, "w", encoding="utf-8", newline="") as f:
            f.write("[Parametros do Sistema]\r\nBaseUrl=%s\r\nEmailAut=leitor@example.com\r\n"
                    "PassAut=segredo\r\nHostTavrin=\r\nBancoTavrin=%s\r\n" % (match.group(1),
                                                                             database))
        cls.orca = Orca(cls.dir.name)

    @classmethod
    def tearDownClass(cls):
        for name in ("orca", "service", "windowManager"):
            if hasattr(cls, name):
                part = getattr(cls, name)
                part.stop() if isinstance(part, Orca) else stop(part)
        cls.dir.cleanup()

    def start(self, *arguments):
        program = subprocess.Popen([PROGRAM, "--config", self.settings, *arguments],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(stop, program)
        return program

    def said(self, what, since, message):
        said = self.orca.wait_for(what, since)
        self.assertIsNotNone(said, "%s; Orca spoke: %s" % (message, self.orca.spoken(since)))
        return said

    def assertNothingOfTheTitlesGrid(self, said):
        # The titles grid, or a title of it (the demo's drawees), spoken while the keyboard is
        # elsewhere.
        for utterance in said:
            self.assertFalse(utterance.startswith("Títulos") or "Andrade" in utterance or
                             "table with" in utterance and "Operações" not in utterance,
                             "a grid without the keyboard spoke: %s (all: %s)" % (utterance, said))

    def test_full_window_tab_run_and_grid(self):
        since = self.orca.mark()
        self.start()
        self.said(lambda s: any(u.startswith("Cedente:") for u in s), since,
                  "the window never spoke its field")

        # Tab walks what is on screen, in order, and comes back; six Tabs from "Cedente:",
        # each heard before the next.
        walked = []
        for _ in range(6):
            since = self.orca.mark()
            key("Tab")
            said = self.said(lambda s: any(not echo(u) for u in s), since,
                             "Tab was never followed by speech (after %s)" % walked)
            time.sleep(1)
            walked.append(" ".join(u for u in self.orca.spoken(since) if not echo(u)))
        for stop_ in walked:
            self.assertNotIn("Inicia Recepção", stop_, walked)
        expected = ["Pesquisa", "Operações", "Títulos", "Processo", "Cedente:", "Pesquisa"]
        self.assertEqual(len(walked), len(expected))
        for heard, name in zip(walked, expected):
            self.assertIn(name, heard, walked)

        # Back in "Cedente:", Enter runs the reception; its end is spoken, and nothing of the
        # grids that are read anew meanwhile.
        run = self.orca.mark()
        key("shift+Tab")
        self.said(lambda s: any(u.startswith("Cedente:") for u in s), run,
                  "Shift+Tab never came back to Cedente:")
        typed = self.orca.mark()
        key("ctrl+a", "1", "2", "3", "4", "5", "6", "7", "8", "0", "0", "0", "1", "9", "5",
            "Return")
        said = self.said(lambda s: any("Recepção concluída" in u for u in s), typed,
                         "the end of the run was never spoken")
        time.sleep(3)
        self.assertNothingOfTheTitlesGrid(self.orca.spoken(typed))

        # In the operations grid Down speaks the operation moved to, never the titles that
        # follow it.
        key("Tab", "Tab")
        self.said(lambda s: any(u.startswith("Operações") for u in s), typed,
                  "Tab never reached the operations grid")
        moved = self.orca.mark()
        key("Down")
        said = self.said(lambda s: any("12.345.678/0001-95" in u for u in s), moved,
                         "Down never spoke the operation's row")
        time.sleep(3)
        self.assertNothingOfTheTitlesGrid(self.orca.spoken(moved))

    def test_compact_window_speaks_its_assignor_and_its_result(self):
        since = self.orca.mark()
        program = self.start("98.765.432/0001-98")
        said = self.said(lambda s: any("Cedente: 98.765.432/0001-98" in u for u in s), since,
                         "the compact window never spoke its assignor")
        self.assertTrue(any("Inicia Recepção" in u for u in said), said)
        time.sleep(3)
        self.assertNothingOfTheTitlesGrid(self.orca.spoken(since))

        # Space runs the reception; what it did is spoken before the window closes.
        run = self.orca.mark()
        key("space")
        self.said(lambda s: any("Recepção concluída" in u for u in s), run,
                  "the end of the compact run was never spoken")
        self.assertEqual(program.wait(60), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
