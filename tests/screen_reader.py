"""The remote through AT-SPI, as a screen reader finds it: every window's
role and name, every control named, the display's box in the window's
description (on focus, and as it changes), the tables, a Press and a Long
press that reach the receiver, a user button's access key, a message
box's text. Run by screen_reader.sh on a D-Bus session
where the remote runs; VX_REQUESTS is the receiver's log, VX_PORT its port.
Prints what a screen reader announces for each window; exits 1 on the
first thing that is not as expected."""

import os
import subprocess
import sys
import time

import pyatspi

WAIT = 60  # seconds: the remote may run emulated on a loaded machine

FIXED_BUTTONS = ["TV/R", "Power", "MUTE", "1", "2", "3", "4", "5", "6", "7", "8", "9", "P +", "0", "V +",
                 "P -", "FILES", "V -", "MENU", "Up", "INFO", "Left", "OK", "Right", "EXIT", "Down", "EPG",
                 "Red", "Green", "Yellow", "Blue"]
USER_BUTTONS = ["Netflix", "User button 2, not set", "User button 3, not set", "User button 4, not set",
                "User button 5, not set", "User button 6, not set"]


def fail(what):
    print("NOT AS EXPECTED: " + what)
    sys.exit(1)


def expect(what, seen, wanted):
    if seen != wanted:
        fail(f"{what}: {seen!r}, not {wanted!r}")


def until(what, found):
    """found() once it gives something; a window that comes or goes
    meanwhile may make the bus answer with nothing, or an error, for a
    moment."""
    deadline = time.monotonic() + WAIT
    last = ""
    while time.monotonic() < deadline:
        try:
            value = found()
            if value:
                return value
        except Exception as error:  # pyatspi's errors of objects going away
            last = f" (last: {error})"
        time.sleep(0.1)
    fail(what + last)


def children(accessible):
    """Its children now; one that has just gone is left out."""
    found = []
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is not None:
            found.append(child)
    return found


def actions(accessible):
    try:
        action = accessible.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def do(accessible, name):
    action = accessible.queryAction()
    names = actions(accessible)
    if name not in names:
        fail(f"{accessible.name!r} offers no {name}: {names}")
    action.doAction(names.index(name))


def announce(window):
    """A line per control, as a screen reader reads it out."""
    print(f"{window.getRoleName()} {window.name!r}")
    for child in children(window):
        print(f"  {child.getRoleName()} {child.name!r}" + (f" ({', '.join(actions(child))})" if actions(child) else ""))


def application():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "Vexaro Remote Control":
            return app
    return None


def window(app, name):
    return until(f"no window {name!r}", lambda: next((w for w in children(app) if w.name == name), None))


def gone(app, name):
    until(f"the window {name!r} stays", lambda: all(w.name != name for w in children(app)))


def keys(*names):
    """Keys typed into the active window."""
    subprocess.run(["xdotool", "key", "--delay", "100", *names], check=True)


# The context menu's items, top to bottom, separators left out: the keys
# move over these.
MENU = ["1 - Living", "2 - Off", "3 - ", "4 - ", "Allways on Top", "Settings...", "Help...", "About...", "Exit"]


def menu(item):
    """A context menu item, by its caption, with the remote active."""
    wid = subprocess.run(["xdotool", "search", "--name", "^VX Remote Control$"], capture_output=True,
                         text=True).stdout.split()[0]
    subprocess.run(["xdotool", "windowactivate", "--sync", wid], check=True)
    keys("shift+F10", *["Down"] * (MENU.index(item) + 1), "Return")


class Heard:
    """What the bus told a screen reader: the main window's description,
    the focus, text typed, notifications shown."""

    def __init__(self):
        self.descriptions = []
        self.focus = []  # (role, name)
        self.text = []  # ("insert" or "delete", text)
        self.notifications = []
        pyatspi.Registry.registerEventListener(self.told, "object:property-change:accessible-description")
        pyatspi.Registry.registerEventListener(self.focused, "object:state-changed:focused")
        pyatspi.Registry.registerEventListener(self.typed, "object:text-changed")
        pyatspi.Registry.registerEventListener(self.shown, "object:state-changed:showing")

    def told(self, event):
        if event.source is not None and event.source.name == "VX Remote Control":
            self.descriptions.append(event.source.description)

    def focused(self, event):
        if event.source is not None and event.detail1:
            self.focus.append((event.source.getRoleName(), event.source.name))

    def typed(self, event):
        self.text.append((event.type.split(":")[2], event.any_data))

    def has(self, what, of):
        """Whether what is among the events of the list of, once the
        events that came meanwhile are in: pyatspi takes them in as it
        next calls the bus."""
        application().name
        return what in of

    def shown(self, event):
        if event.source is not None and event.detail1 and event.source.getRoleName() == "notification":
            event.source.clearCache()  # its name is new, as a screen reader reads it then
            self.notifications.append(event.source.name)


def received(line):
    with open(os.environ["VX_REQUESTS"]) as requests:
        return line in requests.read().splitlines()


def ended(count):
    """Whether the remote has closed its end of that many answered
    exchanges: a press before then would find it still busy."""
    with open(os.environ["VX_REQUESTS"]) as requests:
        return requests.read().splitlines().count("ended") >= count


app = until("no application 'Vexaro Remote Control' on the bus", application)

# The remote: its display's two lines, then all 37 buttons, named; the
# display's box is what the window's description says, which a screen
# reader speaks as the window gets the focus.
main = window(app, "VX Remote Control")
expect("the main window's role", main.getRoleName(), "frame")
expect("the main window's description", main.description, "Living\n127.0.0.1:" + os.environ["VX_PORT"])
controls = children(main)
expect("the display", (controls[0].getRoleName(), controls[0].name),
       ("label", "Living\n127.0.0.1:" + os.environ["VX_PORT"]))
expect("the buttons", [(c.getRoleName(), c.name) for c in controls[1:]],
       [("push button", name) for name in FIXED_BUTTONS + USER_BUTTONS])
announce(main)

# A press through AT-SPI, as switch access makes it, reaches the receiver;
# so does a long press, as Ctrl+click makes it.
ok = controls[1 + FIXED_BUTTONS.index("OK")]
expect("OK's actions", actions(ok), ["Press", "Long press"])
do(ok, "Press")
until("the receiver did not get OK's command",
      lambda: received("GET /api/remotecontrol?command=352 HTTP/1.0"))
print("Press on OK: the receiver got command 352")
until("the remote did not end the exchange", lambda: ended(1))
do(ok, "Long press")
until("the receiver did not get OK's long press",
      lambda: received("GET /api/remotecontrol?command=352&type=long HTTP/1.0"))
until("the remote did not end the exchange", lambda: ended(2))
print("Long press on OK: the receiver got command 352, long")

# A user button captioned "&Netflix": its access key is its press's key
# binding; a fixed button has none.
netflix = controls[1 + len(FIXED_BUTTONS)]
expect("the key binding of '&Netflix'", netflix.queryAction().getKeyBinding(0), "Alt+N")
expect("the key binding of OK", ok.queryAction().getKeyBinding(0), "")
expect("the key binding of a long press", netflix.queryAction().getKeyBinding(1), "")
print("'&Netflix': its key binding Alt+N")

# The box chosen from the menu: the description changes with it, the event
# a screen reader gets, and says the new box as the menu closes.
heard = Heard()
menu("2 - Off")
until("the description did not follow box 2", lambda: main.description == "Off\n127.0.0.1:1")
until("no description change for box 2 on the bus", lambda: "Off\n127.0.0.1:1" in heard.descriptions)
print("box 2 chosen: the window's description says 'Off, 127.0.0.1:1', and the bus told so")
menu("1 - Living")
until("the description did not follow box 1", lambda: main.description.startswith("Living\n"))

# The settings: two tables of their rows and columns, headed, their cells
# editable through AT-SPI.
menu("Settings...")
settings = window(app, "Settings")
# Entering the grid, the focus goes on to its current cell, after the
# grid's own (Qt tells of the cell as it becomes current, before).


def cell_after_grid():
    heard.has(None, [])
    grid = [i for i, f in enumerate(heard.focus) if f == ("table", "Box settings")]
    return grid and ("table cell", "Living") in heard.focus[grid[-1] + 1:]


until("the box grid's current cell had no focus after the grid's own", cell_after_grid)
print("the settings open: the focus on the box grid's cell 'Living'")
expect("the settings' role", settings.getRoleName(), "dialog")
named = {c.name: c for c in children(settings)}
for name, rows, headers, first in [("Box settings", 4, ["Label", "IP address"], ["Living", "127.0.0.1:" + os.environ["VX_PORT"]]),
                                   ("Last 6 button", 6, ["Button name", "Code"], ["&Netflix", "77"])]:
    if name not in named:
        fail(f"no table {name!r} in the settings")
    table = named[name].queryTable()
    expect(f"{name}: its role", named[name].getRoleName(), "table")
    expect(f"{name}: its size", (table.nRows, table.nColumns), (rows, 2))
    expect(f"{name}: its column headers", [table.getColumnDescription(c) for c in range(2)], headers)
    expect(f"{name}: its row headers", [table.getRowDescription(r) for r in range(rows)],
           [str(r + 1) for r in range(rows)])
    expect(f"{name}: its first row", [table.getAccessibleAt(0, c).name for c in range(2)], first)
    expect(f"{name}: a cell's actions", actions(table.getAccessibleAt(0, 0)), ["Edit"])
expect("the settings' buttons", [c.name for c in children(settings) if c.getRoleName() == "push button"],
       ["Example", "Clear", "Save settings", "Cancel"])
expect("the settings' lines", [c.getRoleName() for c in children(settings) if c.getRoleName() == "separator"],
       ["separator", "separator"])
# The reference list: pairs, not two columns of loose labels.
lists = [c for c in children(settings) if c.getRoleName() == "list"]
expect("the reference list", [(c.name, c.childCount) for c in lists], [("Codes", 16)])
expect("the reference list's pairs", [lists[0].getChildAtIndex(i).name for i in (0, 15)], ["F1 = 59", "PREVIOUS = 412"])
expect("the loose labels", [c.name for c in children(settings) if c.getRoleName() == "label"],
       ["Box settings:", "Last 6 button:"])
# "Example" says what it did.
do([c for c in children(settings) if c.name == "Example"][0], "Press")
until("'Example' told nothing", lambda: heard.has("Rows 1 to 6 filled with the example set", heard.notifications))
print("'Example': 'Rows 1 to 6 filled with the example set' shown as a notification")
# "Edit" on box 2's label, then typing: the cell's name follows.
cell = named["Box settings"].queryTable().getAccessibleAt(1, 0)
do(cell, "Edit")
until("the editor is not named by its column and row", lambda: heard.has(("text", "Label, row 2"), heard.focus))
heard.text.clear()
subprocess.run(["xdotool", "type", "--delay", "100", "Den"], check=True)
until("the cell edited through AT-SPI does not read 'Den'", lambda: cell.name == "Den")
# Each key after the first an insert of its own, and no deletion of what is there.
typed = heard.text[heard.text.index(("insert", "D")) + 1:] if ("insert", "D") in heard.text else heard.text
expect("the typing on the bus", typed, [("insert", "e"), ("insert", "n")])
print("Edit on box 2's label, then typing: the cell reads 'Den', each key one insert")
announce(settings)
keys("Escape")
gone(app, "Settings")

def read_out(item, name, controls, also=lambda found: None):
    """The dialog of the menu's item: its role and name and its controls'
    as expected, and what also checks of them; then said and closed with
    Esc."""
    menu(item)
    shown = window(app, name)
    found = children(shown)
    expect(name, [(shown.getRoleName(), shown.name)] + [(c.getRoleName(), c.name) for c in found],
           [("dialog", name)] + controls)
    also(found)
    announce(shown)
    keys("Escape")
    gone(app, name)


# Help and about: their texts, the link a link that opens.
read_out("Help...", "Help", [("label", "- Long Press: Ctrl + click"), ("label", "- Up/Down/Left/Right: Cursor keys"),
                     ("label", "- OK: Enter, Space"), ("label", "- EXIT: Esc")])
read_out("About...", "About", [("label", "Vexaro Remote Control V1.0"), ("separator", ""),
                      ("image", "A TV set and its remote control"), ("label", "Vexaro Devices"),
                      ("link", "www.example.com"), ("label", "remote@example.com"), ("push button", "Ok")],
         also=lambda found: expect("the link's actions", actions(found[4])[:1], ["Press"]))

# A failed command's message box: its text, and its button pressed.
menu("2 - Off")  # whose port refuses
until("box 2 not chosen", lambda: controls[0].name == "Off\n127.0.0.1:1")
do(controls[1 + FIXED_BUTTONS.index("OK")], "Press")
box = window(app, "Vexaro Remote Control")
expect("the message box", [(box.getRoleName(), box.name)] + [(c.getRoleName(), c.name) for c in children(box)][:2],
       [("alert", "Vexaro Remote Control"), ("image", "Error"), ("label", "Connection Failed.")])
announce(box)
buttons = [b for c in children(box) for b in [c] + children(c) if b.getRoleName() == "push button"]
expect("the message box's buttons", [b.name for b in buttons], ["OK"])
do(buttons[0], "Press")
gone(app, "Vexaro Remote Control")
print("every window named, every control named, as expected")
