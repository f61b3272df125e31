#!/usr/bin/python3
# Reads the installer's window from the desktop accessibility bus (AT-SPI), as a screen reader
# does, and checks that its controls are named, the information values carry their row titles
# and the badge's text is readable. Run by scripts/check-accessibility.sh, inside the D-Bus
# session of a running installer that found no device.
# Usage: read-accessibility-tree.py WINDOW_TEXTS_HEADER [SECONDS]
# The expected texts are read from view/WindowTexts.h, where the window takes them from, and
# from view/NetworkTexts.h beside it.
import os
import re
import sys
import time

import pyatspi


def window_texts(header_path):
    """The single-line QStringLiteral constants of WindowTexts.h, by name."""
    texts = {}
    pattern = re.compile(r'inline const QString (k\w+) = QStringLiteral\("((?:[^"\\]|\\.)*)"\);')
    with open(header_path, encoding="utf-8") as header:
        for match in pattern.finditer(header.read()):
            texts[match.group(1)] = re.sub(r'\\(.)', lambda m: {"n": "\n"}.get(m.group(1), m.group(1)),
                                           match.group(2))
    return texts


def describe(node):
    """What a screen reader takes from one object of the tree."""
    try:
        role = node.getRoleName()
        name = node.name or ""
    except Exception:  # an object that went away while it was read
        return None
    labelled_by = []
    try:
        for relation in node.getRelationSet():
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                for i in range(relation.getNTargets()):
                    labelled_by.append(relation.getTarget(i).name)
    except Exception:
        pass
    text = None
    try:
        text_interface = node.queryText()
        text = text_interface.getText(0, text_interface.characterCount)
    except NotImplementedError:
        pass
    states = node.getState()
    return {
        "role": role,
        "name": name,
        "labelled_by": labelled_by,
        "text": text,
        "sensitive": states.contains(pyatspi.STATE_SENSITIVE),
        "focusable": states.contains(pyatspi.STATE_FOCUSABLE),
        "focused": states.contains(pyatspi.STATE_FOCUSED),
    }


def walk(node, found, depth=0):
    if node is None or depth > 40:
        return
    entry = describe(node)
    if entry is None:
        return
    found.append(entry)
    for i in range(node.childCount):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        walk(child, found, depth + 1)


def installer_tree(application_name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        application = desktop.getChildAtIndex(i)
        if application is not None and application.name == application_name:
            found = []
            walk(application, found)
            return found
    return None


def main():
    texts = window_texts(sys.argv[1])
    texts.update(window_texts(os.path.join(os.path.dirname(sys.argv[1]), "NetworkTexts.h")))
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    info_value = texts["kInfoValueName"].replace("%1", "{title}").replace("%2", "{value}")
    missing = "\u2014"

    # What must be there, each as (what it is, test of one object).
    def role_and_name(role, name):
        return lambda e: e["role"] == role and e["name"] == name

    expected = [
        ("the refresh button", role_and_name("push button", texts["kRefresh"])),
        ("the install button, disabled without a device",
         lambda e: role_and_name("push button", texts["kInstallButton"])(e) and not e["sensitive"]),
        ("the device pop-up, labelled by its heading, showing that no device was found, with the"
         " focus",
         lambda e: e["role"] == "combo box" and texts["kDeviceHeading"] in e["labelled_by"]
         and texts["kNoDeviceItem"] in (e["name"], e["text"]) and e["focused"]),
        ("the log, focusable", lambda e: e["role"] == "text" and e["name"] == texts["kLogName"]
         and e["focusable"]),
        ("the badge's text", role_and_name("label", texts["kConnectCarBadge"])),
        ("the Wi-Fi link", lambda e: role_and_name("push button", texts["kConnectControl"])(e)
         and e["focusable"]),
    ]
    for row in ("kModelRow", "kAndroidRow", "kBuildRow", "kScreenRow", "kTranslationRow"):
        name = info_value.format(title=texts[row], value=missing)
        expected.append((f"the value of the row {texts[row]!r}", role_and_name("label", name)))

    # The application shows on the bus once its window is up, and the badge once the first
    # scan has ended; wait for both.
    deadline = time.monotonic() + seconds
    tree = None
    while time.monotonic() < deadline:
        tree = installer_tree(texts["kWindowTitle"])
        if tree and all(any(test(e) for e in tree) for _, test in expected):
            break
        time.sleep(0.5)

    if not tree:
        print(f"accessibility: no application {texts['kWindowTitle']!r} on the accessibility bus",
              file=sys.stderr)
        return 1
    failures = [what for what, test in expected if not any(test(e) for e in tree)]
    for entry in tree:
        if entry["role"] in ("push button", "combo box", "text", "label", "frame"):
            print(f"  {entry['role']}: {entry['name']!r}"
                  + (f" labelled by {entry['labelled_by']}" if entry["labelled_by"] else "")
                  + ("" if entry["sensitive"] else " (disabled)")
                  + (" (focused)" if entry["focused"] else ""))
    if failures:
        for what in failures:
            print(f"accessibility: not found: {what}", file=sys.stderr)
        return 1
    print(f"accessibility: {len(expected)} objects found as a screen reader reads them")
    return 0


if __name__ == "__main__":
    sys.exit(main())
