"""Prints what a screen reader is told of a program's windows over AT-SPI.

    a11y_tree.py PID [ROLE|NAME]

Waits up to 10 s for the program with process id PID to be on the
accessibility bus (and, given ROLE|NAME, for a window of its with that role
and name), then prints the windows (or that one window), an object a line:
indented two spaces a level, "role|name", and "|text" after it where the
object has a text other than its name. Line breaks in names and texts are
printed as \\n. Of a table or tree only the column headers are printed; the
cells are left out. Ends with 1, saying why, when nothing is found.
Not a check itself: the script under tests/scripts that runs it is.
"""
import sys
import time

import pyatspi

WAIT_SECONDS = 10
TABLE_ROLES = {"table", "tree", "tree table"}


def shown(text):
    return (text or "").replace("\\", "\\\\").replace("\n", "\\n")


def text_of(node):
    try:
        text = node.queryText()
    except NotImplementedError:
        return None
    return text.getText(0, -1)


def print_node(node, depth):
    role = node.getRoleName()
    line = "%s%s|%s" % ("  " * depth, role, shown(node.name))
    text = text_of(node)
    if text is not None and text != node.name:
        line += "|" + shown(text)
    print(line)
    if role in TABLE_ROLES:
        # The column headers come first among its children.
        for index in range(node.childCount):
            child = node.getChildAtIndex(index)
            if child is None or child.getRoleName() != "table column header":
                break
            print_node(child, depth + 1)
        return
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is not None:
            print_node(child, depth + 1)


def find_program(pid):
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:  # an application gone meanwhile
            continue
    return None


def find_window(app, wanted):
    for window in app:
        if window is not None and "%s|%s" % (window.getRoleName(), window.name) == wanted:
            return window
    return None


def main():
    pid = int(sys.argv[1])
    wanted = sys.argv[2] if len(sys.argv) > 2 else None
    deadline = time.monotonic() + WAIT_SECONDS
    while True:
        app = find_program(pid)
        window = find_window(app, wanted) if app is not None and wanted else None
        if app is not None and (wanted is None or window is not None):
            break
        if time.monotonic() > deadline:
            if app is None:
                print("process %d is not on the accessibility bus" % pid)
            else:
                print("no window %s; the program's windows:" % wanted)
                for each in app:
                    if each is not None:
                        print("  %s|%s" % (each.getRoleName(), shown(each.name)))
            return 1
        time.sleep(0.2)
    if window is not None:
        print_node(window, 0)
    else:
        for each in app:
            if each is not None:
                print_node(each, 0)
    return 0


sys.exit(main())
