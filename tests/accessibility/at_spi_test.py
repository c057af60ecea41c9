"""What a screen reader hears of ctavrin, read from outside through AT-SPI.

Runs under with-at-spi.sh (Xvfb and a D-Bus session of its own). The program is the real
one (CTAVRIN_PROGRAM), with a settings file of the test's own: the demo service
(DEMO_SERVICE) on 127.0.0.1 and a database file made by scripts/create-db.sh, opened by the
embedded engine. Every field, grid, button and tab of the full window (all three tabs) and
of the compact window must have a name; the operations grid must tell its captions and its
rows after a reception.
"""

import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import warnings

import pyatspi
from gi.repository import GLib

# pyatspi's own calls into the deprecated parts of its library.
warnings.filterwarnings("ignore", category=DeprecationWarning)

PROGRAM = os.environ["CTAVRIN_PROGRAM"]
DEMO_SERVICE = os.environ["DEMO_SERVICE"]
SOURCE = os.environ["CTAVRIN_SOURCE_DIR"]

# The roles a person acts on, each of which must be named, by the words this test uses for
# them (the library's own role names change between its versions: "push button", "button").
NAMED_ROLES = {
    pyatspi.ROLE_TEXT: "text",
    pyatspi.ROLE_PASSWORD_TEXT: "password text",
    pyatspi.ROLE_ENTRY: "entry",
    pyatspi.ROLE_PUSH_BUTTON: "push button",
    pyatspi.ROLE_PAGE_TAB: "page tab",
    pyatspi.ROLE_TABLE: "table",
    pyatspi.ROLE_COMBO_BOX: "combo box",
    pyatspi.ROLE_CHECK_BOX: "check box",
}


# The texts the status lines announced, as the bus told them (a notification shown; what
# Orca says of it is tests/accessibility/orca_test.py's).
HEARD = []


def on_shown(event):
    try:
        if event.detail1 and event.source.getRole() == pyatspi.ROLE_NOTIFICATION:
            HEARD.append(event.source.name)
    except Exception:  # gone meanwhile
        pass


def pump():
    """Hands the events the bus has sent so far to their listeners."""
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(what, seconds=60.0, step=0.2):
    """The first true value what() gives within the time; None when there is none."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        pump()
        try:
            value = what()
        except Exception:  # an object that went away while it was read: ask again
            value = None
        if value:
            return value
        time.sleep(step)
    return None


def showing(accessible):
    return accessible.getState().contains(pyatspi.STATE_SHOWING)


def descendants(accessible):
    """Every object below, in the tree's order, skipping a table's cells."""
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is None:
            continue
        yield child
        if child.getRole() not in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TABLE_CELL):
            yield from descendants(child)


def controls(window):
    """The controls a person sees in the window: (role name, name) of each."""
    return [(NAMED_ROLES[a.getRole()], a.name, a) for a in descendants(window)
            if a.getRole() in NAMED_ROLES and showing(a)]


def find(window, role, name):
    for a in descendants(window):
        if a.getRole() == role and a.name == name and showing(a):
            return a
    return None


class Program:
    """ctavrin with the test's settings, and its window as AT-SPI tells it."""

    def __init__(self, settings, *arguments):
        self.process = subprocess.Popen([PROGRAM, "--config", settings, *arguments],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.errors = b""

    def window(self):
        def found():
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                if app is None or app.get_process_id() != self.process.pid:
                    continue
                for j in range(app.childCount):
                    frame = app.getChildAtIndex(j)
                    if frame is not None and frame.getRole() == pyatspi.ROLE_FRAME and showing(frame):
                        return frame
            return None
        frame = wait_for(found)
        if frame is None:
            self.stop()
            raise AssertionError("the window never reached the accessibility bus: " +
                                 self.errors.decode(errors="replace"))
        return frame

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if not self.process.stderr.closed:
            self.errors = self.process.stderr.read()
            self.process.stderr.close()


class AtSpiTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The accessibility bus, started now: a program looks for it when it starts, as
        # with a desktop session where it is always there.
        pyatspi.Registry.getDesktop(0)
        pyatspi.Registry.registerEventListener(on_shown, "object:state-changed:showing")
        cls.dir = tempfile.TemporaryDirectory(dir=os.environ.get("SCRATCH"))
        cls.service = subprocess.Popen([DEMO_SERVICE, "--email", "leitor@example.com",
                                        "--password", "segredo"],
                                       stdout=subprocess.PIPE, text=True)
        line = cls.service.stdout.readline()
        match = re.search(r"(http://127\.0\.0\.1:\d+/api/v1/)", line)
        if not match:
            cls.service.kill()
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

    @classmethod
    def tearDownClass(cls):
        cls.service.send_signal(signal.SIGTERM)
        cls.service.wait(30)
        cls.dir.cleanup()

    def assertEveryControlNamed(self, window, where):
        seen = controls(window)
        self.assertTrue(seen, where + ": no control reached the accessibility bus")
        unnamed = [role for role, name, _ in seen if not name.strip()]
        self.assertEqual(unnamed, [], where + ": controls without a name")
        return {(role, name) for role, name, _ in seen}

    def test_full_window_names_every_control_and_the_grid_tells_its_rows(self):
        program = Program(self.settings)
        try:
            window = program.window()
            tabs = {a.name: a for a in descendants(window) if a.getRole() == pyatspi.ROLE_PAGE_TAB}
            self.assertEqual(sorted(tabs), ["Configuração", "Histórico", "Processo"])
            expected = {
                "Configuração": {("text", "Base URL"), ("text", "Email de Autenticação"),
                                 ("password text", "Senha de autenticação"),
                                 ("text", "Host Name (Servidor)"), ("text", "Banco Tavrin"),
                                 ("push button", "Salvar"), ("push button", "Testar conexão")},
                "Histórico": {("table", "Histórico")},
                "Processo": {("text", "Cedente:"), ("push button", "Pesquisa"),
                             ("table", "Operações"), ("table", "Títulos")},
            }
            for tab in ("Configuração", "Histórico", "Processo"):
                tabs[tab].queryAction().doAction(0)
                self.assertTrue(wait_for(lambda: find(window, pyatspi.ROLE_TABLE, "Histórico")
                                         if tab == "Histórico" else
                                         find(window, pyatspi.ROLE_TEXT, "Base URL")
                                         if tab == "Configuração" else
                                         find(window, pyatspi.ROLE_TABLE, "Operações"), 20),
                                tab + " never showed")
                named = self.assertEveryControlNamed(window, tab)
                self.assertLessEqual(expected[tab], named, tab)

            # A reception from the keyboard's field and button, as a screen reader's user
            # makes it; then the grid tells its captions and rows.
            field = find(window, pyatspi.ROLE_TEXT, "Cedente:")
            field.queryEditableText().setTextContents("12.345.678/0001-95")
            find(window, pyatspi.ROLE_PUSH_BUTTON, "Pesquisa").queryAction().doAction(0)
            grid = find(window, pyatspi.ROLE_TABLE, "Operações")
            table = grid.queryTable()
            self.assertTrue(wait_for(lambda: table.nRows >= 3, 60),
                            "the operations grid never showed the reception's rows")
            captions = [table.getColumnHeader(i).name for i in range(table.nColumns)]
            self.assertEqual(captions, ["Operação", "Cedente", "Títulos"])
            rows = [[table.getAccessibleAt(r, c).name for c in range(table.nColumns)]
                    for r in range(table.nRows)]
            self.assertIn("12.345.678/0001-95", [row[1] for row in rows], rows)
            status = [a for a in descendants(window)
                      if a.getRole() == pyatspi.ROLE_NOTIFICATION and showing(a)]
            self.assertTrue(any(a.name.startswith("Recepção concluída") for a in status),
                            [a.name for a in status])
            # Each new text of the status line was announced as it came.
            self.assertTrue(wait_for(lambda: any(h.startswith("Recepção concluída")
                                                 for h in HEARD), 20), HEARD)
        finally:
            program.stop()

    def test_compact_window_names_every_control(self):
        program = Program(self.settings, "98.765.432/0001-98")
        try:
            window = program.window()
            named = self.assertEveryControlNamed(window, "compact")
            self.assertIn(("push button", "Inicia Recepção"), named)
        finally:
            program.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
