#!/usr/bin/python3
"""What a screen reader gets from the running program over the accessibility
bus: every option control is named after its visible label and tied to it
both ways, the tempo field has a name, no check box, spin button, combo box
or text field in the window is nameless, every control of the bottom pane
says what it does (its accessible description), and on a first start every
control lies within the window. The sequence tree is a native tree whose
items it reads by name: the folders, and the global store's sequences with
the first ten numbered as the cues 1..10, in a tree wide enough for them.

usage: dbus-run-session -- accessibility_tree.py <tamber>   (on an X display)
"""
import os
import subprocess
import sys
import tempfile
import time

import pyatspi

# (role, accessible name, text of the label that names it; None: no label)
EXPECTED = [
    ("check box", "Set Y", "Set Y:"),
    ("combo box", "Interpolation", "Interpolation:"),
    ("combo box", "Length", "Length:"),
    ("check box", "Set Len", "Set Len:"),
    ("check box", "Loop", "Loop:"),
    ("check box", "Random", "Random:"),
    ("spin button", "Beat Count", "Beat Count:"),
    ("spin button", "Port", "Port:"),
    ("check box", "Stream", "Stream:"),
    ("text", "Tempo (BPM)", None),
]
NEEDS_A_NAME = {"check box", "spin button", "combo box", "text"}
# The bottom pane's controls, each with a description.
NEEDS_A_DESCRIPTION = {"check box", "spin button", "combo box", "text", "push button",
                       "toggle button", "slider"}
CONTROLS = NEEDS_A_DESCRIPTION | {"label"}
# The global store the program starts with: eleven sequences, the first ten
# of them cues.
SEQUENCES = ["reverse", "Sequence of the night"] + [f"cue {i}" for i in range(3, 12)]
TREE_ITEMS = {"GLOBAL", "MEDIA", "Keyframe", "Range", "Sequence"} | {
    f"{i + 1}  {name}" if i < 10 else name for i, name in enumerate(SEQUENCES)}
TREE_ITEM_ROLES = {"table cell", "tree item"}
# Room for "reverse" and the folders beside their expanders, at least.
LEAST_TREE_WIDTH = 150


def write_global_store(folder):
    steps = "".join(
        f'<step start="{k / 32}" startPos="{k / 32}" end="{(k + 1) / 32}" endPos="1" '
        f'active="{int(k == 0)}" random="0" interpIn="1" interpOut="1"/>' for k in range(32))
    sequences = "".join(f'<sequence name="{name}">{steps}</sequence>' for name in SEQUENCES)
    with open(os.path.join(folder, "GLOBAL.xml"), "w", encoding="utf-8") as store:
        store.write('<?xml version="1.0" encoding="UTF-8"?>'
                    f'<kestrine version="1" frameRate="25" frameCount="0">{sequences}'
                    f'<current>{steps}</current></kestrine>')


def tree_failures(found):
    failures = []
    items = {name for role, name, _ in found if role in TREE_ITEM_ROLES}
    for missing in sorted(TREE_ITEMS - items):
        failures.append(f"the tree does not read out {missing!r}")
    trees = [n for r, _, n in found if r == "tree table"]
    if len(trees) < 1:
        failures.append("no native tree")
    elif not any(extents(t)[2] - extents(t)[0] >= LEAST_TREE_WIDTH for t in trees):
        failures.append(f"the tree is narrower than {LEAST_TREE_WIDTH} pixels")
    return failures


def related(node, kind):
    names = []
    for relation in node.getRelationSet():
        if relation.getRelationType() == kind:
            names += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return names


def nodes(node):
    yield node
    for child in node:
        if child is not None:
            yield from nodes(child)


def find_application(pid, deadline):
    while time.monotonic() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.get_process_id() == pid:
                # The window's controls are there once the frame is.
                if any(n.getRoleName() == "spin button" for n in nodes(app)):
                    return app
        time.sleep(0.2)
    return None


def extents(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.x + box.width, box.y + box.height


def described_and_inside(app, found):
    failures = []
    frames = [n for r, _, n in found if r == "frame"]
    if len(frames) != 1:
        return [f"{len(frames)} frames"]
    left, top, right, bottom = extents(frames[0])
    described = 0
    for role, name, node in found:
        if role not in CONTROLS or not node.getState().contains(pyatspi.STATE_SHOWING):
            continue
        x0, y0, x1, y1 = extents(node)
        if x0 < left or y0 < top or x1 > right or y1 > bottom:
            failures.append(f"{role} {name!r} at {x0},{y0}..{x1},{y1} lies outside the window "
                            f"{left},{top}..{right},{bottom}")
        if role in NEEDS_A_DESCRIPTION and node.parent is not None and \
                node.parent.getRoleName() == "panel" and len(node.description) < 10:
            failures.append(f"{role} {name!r} has no description")
        described += role in NEEDS_A_DESCRIPTION and bool(node.description)
    if described < 15:
        failures.append(f"only {described} controls with a description")
    return failures


def main():
    failures = []
    with tempfile.TemporaryDirectory(prefix="tamber-a11y-") as home:
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        write_global_store(home)
        program = subprocess.Popen([os.path.abspath(sys.argv[1])], env=env, cwd=home)
        try:
            app = find_application(program.pid, time.monotonic() + 30)
            if app is None:
                print("the program never appeared on the accessibility bus")
                return 1
            found = [(n.getRoleName(), n.name, n) for n in nodes(app)]
            for role, name, label in EXPECTED:
                matches = [n for r, nm, n in found if r == role and nm == name]
                if len(matches) != 1:
                    failures.append(f"{len(matches)} {role} named {name!r}")
                    continue
                if label is None:
                    continue
                if related(matches[0], pyatspi.RELATION_LABELLED_BY) != [label]:
                    failures.append(f"{name!r} labelled by "
                                    f"{related(matches[0], pyatspi.RELATION_LABELLED_BY)}")
                labels = [n for r, nm, n in found if r == "label" and nm == label]
                if not labels or name not in related(labels[0], pyatspi.RELATION_LABEL_FOR):
                    failures.append(f"label {label!r} is not the label for {name!r}")
            for role, name, _ in found:
                if role in NEEDS_A_NAME and not name:
                    failures.append(f"a {role} without a name")
            failures += described_and_inside(app, found)
            failures += tree_failures(found)
        finally:
            program.kill()
            program.wait()
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
