#!/usr/bin/env python3
"""Parses the manifests that the Windows resource test read out of
KQSCheck.dll and checks every element and attribute value.

Usage: check_resources.py <dump folder> <committed BundleManifest.xml>
"""
import os
import re
import sys

from lxml import etree

FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)


# (tag, [(attribute, parsed value), ...] in document order, text, children).
# Text is None for elements that hold elements or nothing.
def el(tag, attrs=(), text=None, children=()):
    return (tag, list(attrs), text, list(children))


MENU_SET = "应用程序菜单集"

EXPECTED = el("mairdon", children=[
    el("Manifest", children=[
        el("Bundle-Name", text="KQSCheckrcpplugin"),
        el("Bundle-SymbolicName", text="vantor.sdk.example.application"),
        el("Bundle-Version", text="1.0.0.1"),
        el("Bundle-Activator", text="rcp::core::app::KQSCheck"),
        el("Require-Bundle", text="maridon.ui,maridon.core.runtime"),
    ]),
    el("plugin", children=[
        el("extension", [("point", "maridon.ui.actionSets")], children=[
            el("actionSet", [("id", "maridon.rcp.menu.actionSetKQSCheck"), ("label", MENU_SET),
                             ("visible", "true")], children=[
                # The label's backslash-t is two characters; &amp; is one ampersand.
                el("action", [("class", "maridon.rcp.actions.find"), ("id", "maridon.rcp.actions.find"),
                              ("label", "查找(&S)\\tCtrl+F"), ("tooltip", "查找"),
                              ("toolbarPath", "Find"), ("menubarPath", "FileMenu/SaveGroup")]),
            ]),
            el("actionSet", [("id", "maridon.rcp.menu.actionKQS"), ("label", MENU_SET),
                             ("visible", "true")], children=[
                el("action", [("class", "maridon.rcp.actions.kqs2vdnxaction"),
                              ("id", "maridon.rcp.actions.kqs2vdnx"), ("label", "Kqs2Vdnx"),
                              ("tooltip", ""), ("toolbarPath", "KQS")]),
            ]),
        ]),
        el("extension", [("point", "maridon.ui.actionSetPartAssociations")], children=[
            el("actionSetPartAssociation", [("targetID", "maridon.rcp.menu.actionSetKQSCheck")], children=[
                el("part", [("id", "maridon.ui.editors.KQSCheckEdit")]),
            ]),
            el("actionSetPartAssociation", [("targetID", "maridon.rcp.menu.actionKQS")], children=[
                el("part", [("id", "rcpproject.perspective")]),
            ]),
        ]),
        el("extension", [("point", "maridon.ui.views")], children=[
            el("view", [("name", "LEFTMessage"), ("icon", "icons/sample2.ico"),
                        ("class", "maridon.ui.views.LeftFileExplorerView"),
                        ("id", "maridon.ui.views.LeftFileExplorerView")]),
        ]),
        el("extension", [("point", "maridon.ui.editors")], children=[
            el("editor", [("name", "KQS脚本"), ("id", "maridon.ui.editors.KQSCheckEdit"),
                          ("class", "maridon.ui.editors.KQSCheckEdit"), ("filter", ""),
                          ("extensions", "kqs")]),
        ]),
    ]),
])


def compare(node, expected, where):
    tag, attrs, text, children = expected
    where = f"{where}/{tag}"
    check(node.tag == tag, f"{where}: element is <{node.tag}>")
    check(list(node.attrib.items()) == attrs,
          f"{where}: attributes {list(node.attrib.items())!r}, expected {attrs!r}")
    if text is not None:
        check(node.text == text, f"{where}: text {node.text!r}, expected {text!r}")
    else:
        check(node.text is None or node.text.strip() == "", f"{where}: unexpected text {node.text!r}")
    kids = [k for k in node if isinstance(k.tag, str)]
    check(len(kids) == len(children), f"{where}: {len(kids)} child elements, expected {len(children)}")
    check(len(kids) == len(node), f"{where}: holds comments or processing instructions")
    for kid, want in zip(kids, children):
        compare(kid, want, where)
        check(kid.tail is None or kid.tail.strip() == "", f"{where}: text after <{kid.tag}>")


def check_bundle_manifest(data, committed):
    check(data == committed, "resource differs from resources/BundleManifest.xml")
    check(len(data) == 3768, f"{len(data)} bytes")
    check(data[:2] == b"\xff\xfe", "no UTF-16LE byte-order mark")
    try:
        root = etree.fromstring(data, etree.XMLParser(resolve_entities=False, no_network=True))
    except etree.XMLSyntaxError as error:
        FAILURES.append(f"not well formed: {error}")
        return
    check(root.getroottree().docinfo.xml_version in (None, "1.0"), "XML version")
    compare(root, EXPECTED, "")

    # What the parsed tree cannot show: how the elements are written.
    text = data[2:].decode("utf-16-le")
    check(not text.startswith("<?xml"), "has an XML declaration")
    for tag in ("action", "part", "editor"):
        written = re.findall(rf"<{tag}\b[^>]*>", text)
        check(written and all(t.endswith("/>") for t in written), f"<{tag}> is not an empty element")
    check(re.search(r"<view\b[^>]*[^/]>\s+</view>", text) is not None,
          "<view> is not an opening and a closing tag with white space between")
    check(r"查找(&amp;S)\tCtrl+F" in text, "find label is not stored as written")
    for number, line in enumerate(text.split("\r\n"), 1):
        indent = len(line) - len(line.lstrip(" "))
        check(indent % 3 == 0 and "\t" not in line[:indent + 1],
              f"line {number}: indentation is not whole levels of three spaces")


ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"


def check_app_manifest(data):
    try:
        root = etree.fromstring(data)
    except etree.XMLSyntaxError as error:
        FAILURES.append(f"application manifest not well formed: {error}")
        return
    check(root.tag == ASM_V1 + "assembly", f"application manifest root {root.tag}")
    levels = root.findall(f".//{ASM_V3}requestedExecutionLevel")
    check(len(levels) == 1, "one requestedExecutionLevel")
    for level in levels:
        check(level.get("level") == "asInvoker", "execution level")
        check(level.get("uiAccess") == "false", "uiAccess")
    ids = root.findall(f"{ASM_V1}dependency/{ASM_V1}dependentAssembly/{ASM_V1}assemblyIdentity")
    check(len(ids) == 1, "one dependent assembly")
    for identity in ids:
        want = {"type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
                "processorArchitecture": "x86", "publicKeyToken": "6595b64144ccf1df"}
        for name, value in want.items():
            check(identity.get(name) == value, f"assemblyIdentity {name}={identity.get(name)!r}")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    dumps, committed = sys.argv[1], sys.argv[2]
    check_bundle_manifest(read(os.path.join(dumps, "KQSCheck.BundleManifest.xml")), read(committed))
    check_app_manifest(read(os.path.join(dumps, "KQSCheck.AppManifest.xml")))
    for failure in FAILURES:
        print("FAIL:", failure)
    if FAILURES:
        sys.exit(1)
    print("manifests of KQSCheck.dll: all values as expected")


if __name__ == "__main__":
    main()
