#!/usr/bin/env python3
"""Checks the reference launcher page for what the launcher relies on.

    launcher-page-check.py PAGE_FOLDER

The launcher finds elements by id and takes a click only when its target is
the element itself, sets texts by id, calls page functions by name on the
global object, requires the game name in the page's visible text, and asks for
Common/js/loginCheck.js below the page root. Every file the page uses must be
served from its own folder (the player may be offline). Prints each problem
and exits 1 when there is any.
"""
import os
import re
import sys
from html.parser import HTMLParser

CLICKED_IDS = ["btnGameStart", "btnBackupUISetting", "btnResetConfig", "btnCancelResetConfig", "cbFullScreenMode"]
CHECK_BOX_ID = "cbFullScreenMode"
TEXT_IDS = ["nowVersion", "downloadInfo", "downloadTime", "patchVersion1", "patchVersion2"]
PAGE_FUNCTIONS = ["GetToken", "SetData", "LayerClose", "PatchProgress", "PatchCancel", "GameStart"]
GAME_NAME = "ZANTH"
LOGIN_CHECK = "Common/js/loginCheck.js"
VOID_TAGS = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"}
UNSEEN_TAGS = {"head", "script", "style", "template", "noscript"}
REFERENCE_ATTRIBUTES = {"src", "href"}
EXTERNAL = re.compile(r"^([a-z][a-z0-9+.-]*:|//)", re.IGNORECASE)
CSS_URL = re.compile(r"url\(\s*['\"]?([^'\")]+?)['\"]?\s*\)")


class Element:
    def __init__(self, tag, attrs, line):
        self.tag, self.attrs, self.line = tag, attrs, line
        self.has_children = False


class PageParser(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []        # open elements
        self.by_id = {}        # id -> [Element]
        self.references = []   # (tag, value, line)
        self.scripts = []
        self.visible_text = []

    def handle_starttag(self, tag, attr_list):
        attrs = dict(attr_list)
        element = Element(tag, attrs, self.getpos()[0])
        if self.stack:
            self.stack[-1].has_children = True
        if "id" in attrs:
            self.by_id.setdefault(attrs["id"], []).append(element)
        for name in REFERENCE_ATTRIBUTES & attrs.keys():
            self.references.append((tag, attrs[name] or "", element.line))
        if tag == "script" and attrs.get("src"):
            self.scripts.append(attrs["src"])
        if tag not in VOID_TAGS:
            self.stack.append(element)

    def handle_endtag(self, tag):
        for i in range(len(self.stack) - 1, -1, -1):
            if self.stack[i].tag == tag:
                del self.stack[i:]
                return

    def handle_data(self, data):
        if not any(e.tag in UNSEEN_TAGS or "hidden" in e.attrs for e in self.stack):
            self.visible_text.append(data)


def local_path(base_dir, reference):
    return os.path.normpath(os.path.join(base_dir, reference.split("#")[0].split("?")[0]))


def check(folder):
    problems = []
    index = os.path.join(folder, "index.html")
    with open(index, encoding="utf-8") as f:
        parser = PageParser()
        parser.feed(f.read())
        parser.close()

    for id_, elements in parser.by_id.items():
        if len(elements) > 1:
            problems.append(f"id '{id_}' is used {len(elements)} times (lines {[e.line for e in elements]})")
    for id_ in CLICKED_IDS + TEXT_IDS:
        if id_ not in parser.by_id:
            problems.append(f"no element with id '{id_}'")
    for id_ in CLICKED_IDS:
        for e in parser.by_id.get(id_, []):
            if e.has_children:
                problems.append(f"'{id_}' (line {e.line}) has child elements: a click on them is not a click on '{id_}'")
    for e in parser.by_id.get(CHECK_BOX_ID, []):
        if e.tag != "input" or e.attrs.get("type") != "checkbox":
            problems.append(f"'{CHECK_BOX_ID}' (line {e.line}) is not an <input type=\"checkbox\">")
    for id_ in TEXT_IDS:
        for e in parser.by_id.get(id_, []):
            if e.tag in VOID_TAGS:
                problems.append(f"'{id_}' (line {e.line}) is a <{e.tag}>, which holds no text")

    if GAME_NAME not in "".join(parser.visible_text):
        problems.append(f"the visible text of the page does not contain '{GAME_NAME}'")

    styles = []
    for tag, reference, line in parser.references:
        if EXTERNAL.match(reference):
            problems.append(f"line {line}: <{tag}> refers outside the page folder: {reference}")
            continue
        path = local_path(folder, reference)
        if not os.path.isfile(path):
            problems.append(f"line {line}: <{tag}> refers to a missing file: {reference}")
        elif path.endswith(".css"):
            styles.append(path)

    for style in styles:
        with open(style, encoding="utf-8") as f:
            text = f.read()
        for reference in CSS_URL.findall(text):
            where = os.path.relpath(style, folder)
            if EXTERNAL.match(reference):
                problems.append(f"{where}: url() refers outside the page folder: {reference}")
            elif not os.path.isfile(local_path(os.path.dirname(style), reference)):
                problems.append(f"{where}: url() refers to a missing file: {reference}")

    if LOGIN_CHECK not in parser.scripts:
        problems.append(f"index.html does not load {LOGIN_CHECK}")

    script_text = ""
    for script in parser.scripts:
        path = local_path(folder, script)
        if os.path.isfile(path) and not EXTERNAL.match(script):
            with open(path, encoding="utf-8") as f:
                script_text += f.read()
    for name in PAGE_FUNCTIONS:
        if not re.search(r"\bwindow\." + name + r"\s*=", script_text):
            problems.append(f"no script the page loads sets window.{name}")
    return problems


def main():
    if len(sys.argv) != 2:
        print("usage: launcher-page-check.py PAGE_FOLDER", file=sys.stderr)
        return 2
    problems = check(sys.argv[1])
    for problem in problems:
        print("launcher page:", problem)
    print("launcher page: " + ("%d problem(s)" % len(problems) if problems else "every contract element, function and file present"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
