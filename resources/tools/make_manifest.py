#!/usr/bin/env python3
"""Writes the bundle manifest that KQSCheck.dll carries as resource
MARIDON/102: UTF-16LE with a byte-order mark, no XML declaration, CR LF line
ends, no line end after the root's closing tag, three spaces per level.

Attribute values are written as stored in the file: the find action's label
keeps "\\t" as a backslash and a t, and "&amp;" is the escape of one
ampersand. The host matches the manifest byte for byte against its expected
size, so the script refuses to write anything but 3768 bytes.

Usage: make_manifest.py [output]   (default: ../BundleManifest.xml)
"""
import os
import sys

INDENT = "   "
SIZE = 3768

MANIFEST = [
    ("Bundle-Name", "KQSCheckrcpplugin"),
    ("Bundle-SymbolicName", "vantor.sdk.example.application"),
    ("Bundle-Version", "1.0.0.1"),
    ("Bundle-Activator", "rcp::core::app::KQSCheck"),
    ("Require-Bundle", "maridon.ui,maridon.core.runtime"),
]

MENU_SET = "应用程序菜单集"

ACTION_SETS = [
    (
        [("id", "maridon.rcp.menu.actionSetKQSCheck"), ("label", MENU_SET), ("visible", "true")],
        [("class", "maridon.rcp.actions.find"), ("id", "maridon.rcp.actions.find"),
         ("label", "查找(&amp;S)\\tCtrl+F"), ("tooltip", "查找"), ("toolbarPath", "Find"),
         ("menubarPath", "FileMenu/SaveGroup")],
    ),
    (
        [("id", "maridon.rcp.menu.actionKQS"), ("label", MENU_SET), ("visible", "true")],
        [("class", "maridon.rcp.actions.kqs2vdnxaction"), ("id", "maridon.rcp.actions.kqs2vdnx"),
         ("label", "Kqs2Vdnx"), ("tooltip", ""), ("toolbarPath", "KQS")],
    ),
]

PART_ASSOCIATIONS = [
    ("maridon.rcp.menu.actionSetKQSCheck", "maridon.ui.editors.KQSCheckEdit"),
    ("maridon.rcp.menu.actionKQS", "rcpproject.perspective"),
]

VIEW = [("name", "LEFTMessage"), ("icon", "icons/sample2.ico"),
        ("class", "maridon.ui.views.LeftFileExplorerView"),
        ("id", "maridon.ui.views.LeftFileExplorerView")]

EDITOR = [("name", "KQS脚本"), ("id", "maridon.ui.editors.KQSCheckEdit"),
          ("class", "maridon.ui.editors.KQSCheckEdit"), ("filter", ""), ("extensions", "kqs")]


def attrs(pairs):
    # Values are already in their stored (escaped) form.
    return "".join(f' {name}="{value}"' for name, value in pairs)


def lines():
    out = []

    def put(level, text):
        out.append(INDENT * level + text)

    put(0, "<mairdon>")
    put(1, "<Manifest>")
    for name, value in MANIFEST:
        put(2, f"<{name}>{value}</{name}>")
    put(1, "</Manifest>")
    put(1, "<plugin>")

    put(2, '<extension point="maridon.ui.actionSets">')
    for set_attrs, action_attrs in ACTION_SETS:
        put(3, f"<actionSet{attrs(set_attrs)}>")
        put(4, f"<action{attrs(action_attrs)} />")
        put(3, "</actionSet>")
    put(2, "</extension>")

    put(2, '<extension point="maridon.ui.actionSetPartAssociations">')
    for target, part in PART_ASSOCIATIONS:
        put(3, f'<actionSetPartAssociation targetID="{target}">')
        put(4, f'<part id="{part}" />')
        put(3, "</actionSetPartAssociation>")
    put(2, "</extension>")

    put(2, '<extension point="maridon.ui.views">')
    put(3, f"<view{attrs(VIEW)}>")
    put(3, "</view>")
    put(2, "</extension>")

    put(2, '<extension point="maridon.ui.editors">')
    put(3, f"<editor{attrs(EDITOR)} />")
    put(2, "</extension>")

    put(1, "</plugin>")
    put(0, "</mairdon>")
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "BundleManifest.xml")
    data = b"\xff\xfe" + "\r\n".join(lines()).encode("utf-16-le")
    if len(data) != SIZE:
        sys.exit(f"make_manifest.py: {len(data)} bytes, expected {SIZE}")
    with open(target, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
