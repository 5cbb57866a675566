#!/usr/bin/python3
"""The shell as a screen reader sees it.

Runs the built program with accessibility on, reads its tree over AT-SPI
(python3-pyatspi), and presses Tab with xdotool to follow the focus. One
scene per run: the main window with the bundled page, an in-app page that
ends on its failure panel, and an in-app page whose site asks something.
Each scene's tree is written to the output directory for people to read.

Where GTK plugs a web process's tree into the window's (GtkAtSpiSocket, GTK
4.14 and later; the test command sets KORVEL_A11Y_WEB_IN_TREE=1 there), the
pages' documents are checked inside the window's tree; elsewhere they are
looked for on the accessibility bus.

Usage: accessible_tree.py SCENE KORVEL_BINARY BUNDLE_DIR OUT_DIR
"""

import http.server
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

import pyatspi

# Whether the pages' documents are part of the window's own tree.
WEB_IN_TREE = os.environ.get("KORVEL_A11Y_WEB_IN_TREE") == "1"
# What GTK 4.8 calls an accessible that nobody named: its type's name.
TYPE_NAME = re.compile(r"^(Gtk|Adw|WebKit)[A-Z][A-Za-z]*$")
# Named controls, by role: each must carry a name of its own.
CONTROL_ROLES = {
    pyatspi.ROLE_PUSH_BUTTON,
    pyatspi.ROLE_TOGGLE_BUTTON,
    pyatspi.ROLE_CHECK_BOX,
    pyatspi.ROLE_ENTRY,
    pyatspi.ROLE_PASSWORD_TEXT,
    pyatspi.ROLE_TEXT,
    pyatspi.ROLE_COMBO_BOX,
    pyatspi.ROLE_RADIO_BUTTON,
    pyatspi.ROLE_SPIN_BUTTON,
    pyatspi.ROLE_PROGRESS_BAR,
    pyatspi.ROLE_LINK,
    pyatspi.ROLE_MENU_ITEM,
    pyatspi.ROLE_DIALOG,
    pyatspi.ROLE_ALERT,
}
# Each wait below gives up after this long; each loop counts its turns.
PATIENCE_S = 30
STEP_S = 0.2


class Failure(Exception):
    pass


def bounded(predicate, what, seconds=PATIENCE_S):
    """Polls `predicate` until it gives a truthy value, at most `seconds`."""
    for _ in range(int(seconds / STEP_S)):
        value = predicate()
        if value:
            return value
        time.sleep(STEP_S)
    raise Failure("gave up waiting for " + what)


def children(acc):
    try:
        count = min(acc.childCount, 500)
    except Exception:
        return []
    out = []
    for i in range(count):
        try:
            child = acc.getChildAtIndex(i)
        except Exception:
            child = None
        if child is not None:
            out.append(child)
    return out


def walk(acc, depth=0, limit=60):
    """Every accessible under `acc` with its depth, the whole tree once."""
    yield acc, depth
    if depth < limit:
        for child in children(acc):
            yield from walk(child, depth + 1, limit)


def role_of(acc):
    """The role as AT-SPI's enumeration names it (ROLE_PUSH_BUTTON is
    "push-button"): the same on every release, where the role's spelled-out
    name is not ("push button", later "button")."""
    role = safe(lambda: int(acc.getRole()), None)
    if role is None:
        return "?"
    name = safe(lambda: str(pyatspi.Role(role)), "")
    return name[5:].lower().replace("_", "-") if name.startswith("ROLE_") else "role-%d" % role


def describe(acc):
    try:
        name, role, desc = acc.name, role_of(acc), acc.description
    except Exception as e:  # an object that went away while we read it
        return "(gone: %s)" % e
    text = "[%s] %r" % (role, name)
    if desc:
        text += " desc=%r" % desc
    states = acc.getState()
    marks = [n for s, n in ((pyatspi.STATE_FOCUSED, "focused"), (pyatspi.STATE_SENSITIVE, ""))
             if n and states.contains(s)]
    if not states.contains(pyatspi.STATE_SENSITIVE):
        marks.append("insensitive")
    if marks:
        text += " {" + ",".join(marks) + "}"
    return text


def dump(app):
    return "\n".join("  " * d + describe(a) for a, d in walk(app))


def find_app(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in children(desktop):
        try:
            if app.get_process_id() == pid:
                return app
        except Exception:
            pass
    return None


def find(app, pred):
    return [a for a, _ in walk(app) if safe(lambda: pred(a))]


def safe(fn, default=False):
    try:
        return fn()
    except Exception:
        return default


def focused(app):
    hits = find(app, lambda a: a.getState().contains(pyatspi.STATE_FOCUSED))
    # The deepest holder of focus is the control; its ancestors may say so too.
    return hits[-1] if hits else None


def label_of(acc):
    if acc is None:
        return None
    return "%s:%s" % (role_of(acc), safe(lambda: acc.name, "?"))


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=False, timeout=20,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def press(key, window_name):
    # The shell's window, raised and given the keyboard, then the key.
    ids = subprocess.run(["xdotool", "search", "--name", window_name], capture_output=True,
                         text=True, timeout=20).stdout.split()
    if ids:
        xdotool("windowactivate", "--sync", ids[-1])
    xdotool("key", "--clearmodifiers", key)


def tab_cycle(app, window_name, presses=14, key="Tab"):
    """Labels of the focused control after each press of `key`."""
    seen = []
    for _ in range(presses):
        press(key, window_name)
        time.sleep(0.35)
        seen.append(label_of(focused(app)))
    return seen


def unnamed_controls(app):
    """Controls with no name, or with their type's name, as a list of texts."""
    bad = []
    for acc, _ in walk(app):
        name = safe(lambda: acc.name, "")
        role = safe(acc.getRole, None)
        if TYPE_NAME.match(name or ""):
            bad.append(describe(acc))
        elif role in CONTROL_ROLES and not name.strip():
            bad.append(describe(acc))
    return bad


class DroppingServer:
    """A 127.0.0.1 server that takes each connection and closes it unanswered."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            conn.close()


class PageServer:
    """A 127.0.0.1 server with one page that asks the user something."""

    BODY = ("<!doctype html><meta charset=utf-8><title>提问的网站</title>"
            "<p>网站内容 <a href='#more'>更多</a></p><script>setTimeout(() => confirm('要继续吗？'), 300)</script>")

    def __init__(self):
        body = self.BODY.encode()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()


def opener_page(directory, url, title):
    """A page for --web that opens `url` in the in-app page once it has loaded."""
    with open(os.path.join(directory, "index.html"), "w", encoding="utf-8") as f:
        f.write("<!doctype html><meta charset=utf-8><title>打开网页</title>"
                "<script>addEventListener('load', () => setTimeout(() =>"
                " Android.openWeb(%r, %r), 300))</script>" % (url, title))


class Program:
    def __init__(self, binary, args, scratch):
        env = dict(os.environ)
        # The test command turns accessibility off for every other test.
        env.pop("GTK_A11Y", None)
        env.pop("WEBKIT_A11Y_BUS_ADDRESS", None)
        for var in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
            env[var] = os.path.join(scratch, var.lower())
            os.makedirs(env[var], exist_ok=True)
        env["GSETTINGS_BACKEND"] = "memory"
        self.log = open(os.path.join(scratch, "korvel.log"), "w")
        self.proc = subprocess.Popen([binary, *args], env=env, stdout=self.log,
                                     stderr=subprocess.STDOUT)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(timeout=20)
        self.log.close()


def check(cond, message, problems):
    if not cond:
        problems.append(message)


def web_process_trees():
    """Names of the page documents web processes put on the accessibility bus.

    WebKit builds each page's tree in its web process and publishes it there;
    the window's tree holds it only where GTK can plug it in (GtkAtSpiSocket).
    """
    from gi.repository import Gio, GLib
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                None, GLib.VariantType("(s)"), 0, 5000, None).unpack()[0]
    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

    def call(name, path, iface, method, args=None, reply=None):
        return bus.call_sync(name, path, iface, method, args,
                             GLib.VariantType(reply) if reply else None, 0, 2000, None).unpack()

    def prop(name, path, what):
        return call(name, path, "org.freedesktop.DBus.Properties", "Get",
                    GLib.Variant("(ss)", ("org.a11y.atspi.Accessible", what)), "(v)")[0]

    def nodes(name, path, depth=0):
        xml = call(name, path, "org.freedesktop.DBus.Introspectable", "Introspect", None, "(s)")[0]
        info = Gio.DBusNodeInfo.new_for_xml(xml)
        for node in info.nodes:
            child = path.rstrip("/") + "/" + node.path
            if child.startswith("/org/a11y/webkit/accessible/") and depth >= 4:
                yield child
            elif depth < 4:
                yield from nodes(name, child, depth + 1)

    def names_below(name, path, depth=0):
        # The document sits a few levels under the tree's root.
        if depth > 3:
            return []
        out = []
        for i in range(min(prop(name, path, "ChildCount"), 8)):
            child = call(name, path, "org.a11y.atspi.Accessible", "GetChildAtIndex",
                         GLib.Variant("(i)", (i,)), "((so))")[0]
            title = prop(child[0], child[1], "Name")
            if title:
                out.append(title)
            out.extend(names_below(child[0], child[1], depth + 1))
        return out

    found = []
    names = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                 "ListNames", None, "(as)")[0]
    for name in (n for n in names if n.startswith(":")):
        try:
            # Not this process's own connections: nobody here would answer.
            pid = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                       "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), "(u)")[0]
            if pid == os.getpid():
                continue
            for path in nodes(name, "/"):
                found.extend(names_below(name, path))
        except GLib.Error:
            continue
    return found


def documents_under(acc):
    return [a for a, _ in walk(acc) if safe(lambda: a.getRole() == pyatspi.ROLE_DOCUMENT_WEB)]


def check_document(holder, what, title, problems):
    """The page's document, named after the page, in the window's tree under `holder`."""
    names = [safe(lambda: d.name, "") for d in documents_under(holder)] if holder else []
    check(title in names, "no document named %r under %s: %s" % (title, what, names), problems)


def page_title(bundle):
    with open(os.path.join(bundle, "web", "index.html"), encoding="utf-8") as f:
        return re.search(r"<title>([^<]*)</title>", f.read()).group(1)


def main_window_scene(app, title, problems):
    frames = find(app, lambda a: a.getRole() == pyatspi.ROLE_FRAME)
    check(frames and frames[0].name, "the window has no name", problems)
    view = focused(app)
    if WEB_IN_TREE:
        # The view is a plain container here, which GTK does not let carry a
        # name; the document inside it says the page's.
        bounded(lambda: documents_under(view), "the page's document under the web view", 10)
        check_document(view, "the focused web view " + str(label_of(view)), title, problems)
        return
    name = safe(lambda: view.name, "")
    check(name and not TYPE_NAME.match(name),
          "the web view is not named after its page: " + str(label_of(view)), problems)
    if not find(app, lambda a: a.getRole() == pyatspi.ROLE_DOCUMENT_WEB):
        # GTK 4.8 cannot plug the web process's tree into the window's; it
        # must still be there, whole, for a platform that can.
        documents = bounded(web_process_trees, "the web process's tree on the bus", 10)
        check(name in documents, "the web process publishes no document named %r: %s"
              % (name, documents), problems)
        print("NOTE: the page's tree is on the accessibility bus (%s, …) but not in the "
              "window's tree" % ", ".join(documents[:3]))
    # The shortcuts window (F1) is checked with the rest of the tree.
    press("F1", "Korvel")
    bounded(lambda: len(find(app, lambda a: a.getRole() in (pyatspi.ROLE_FRAME, pyatspi.ROLE_DIALOG,
                                                              pyatspi.ROLE_WINDOW))) > 1,
            "the shortcuts window", 10)
    time.sleep(1)


def failure_scene(app, window, problems):
    retry = bounded(lambda: find(app, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON
                                 and a.name == "再试一次"), "the final failure panel", 40)[0]
    bounded(lambda: safe(lambda: retry.getState().contains(pyatspi.STATE_FOCUSED)),
            "再试一次 to take the focus when the panel appears", 5)
    check("可能是网络不太稳定" in (safe(lambda: retry.description, "") or ""),
          "再试一次 does not say why the page failed: " + describe(retry), problems)
    for name in ("关闭", "用浏览器打开"):
        check(find(app, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == name),
              "no button named %s" % name, problems)
    cycle = tab_cycle(app, window)
    forward = " → ".join(str(c) for c in cycle)
    for name in ("push-button:关闭", "push-button:再试一次", "push-button:用浏览器打开"):
        check(name in cycle, "Tab never reaches %s: %s" % (name, forward), problems)
    back = tab_cycle(app, window, key="shift+Tab")
    check("push-button:再试一次" in back and "push-button:关闭" in back,
          "Shift+Tab does not reach the panel and the bar: " + " → ".join(map(str, back)), problems)
    return forward


def sheet_scene(app, window, problems):
    def sheets():
        return find(app, lambda a: a.getRole() in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT))

    sheet = bounded(sheets, "the site's question to show as a dialog")[0]
    check("要继续吗" in (sheet.description or "") or "要继续吗" in sheet.name,
          "the dialog does not say its text: " + describe(sheet), problems)
    inside = {label_of(a) for a, _ in walk(sheet)}
    cycle = tab_cycle(app, window, presses=8)
    outside = [c for c in cycle if c not in inside]
    check(not outside, "Tab leaves the dialog for: %s" % outside, problems)
    check(any(c and c.endswith(":取消") for c in cycle) and any(c and c.endswith(":确定")
                                                             for c in cycle),
          "Tab does not reach both answers: %s" % cycle, problems)
    # Answered, the page and its bar share Tab again: bar → page → bar.
    press("Escape", window)
    bounded(lambda: not sheets(), "the dialog to go once answered", 5)
    after = tab_cycle(app, window, presses=12)
    # Where the page's tree is the window's, Tab goes into the document (its
    # link); elsewhere it stops at the view, named after the page.
    page = "link:更多" if WEB_IN_TREE else "filler:提问的网站"
    check(page in after and "push-button:关闭" in after and "push-button:刷新" in after,
          "Tab does not go round the bar and the page: %s" % after, problems)
    if WEB_IN_TREE:
        pages = find(app, lambda a: a.name == "应用内网页")
        check_document(pages[0] if pages else None, "the in-app page", "提问的网站", problems)
    return " → ".join(map(str, cycle)) + "\nTab after: " + " → ".join(map(str, after))


# A name said twice over ("取消 取消"): GTK put a control's name and its text
# together.
DOUBLED = re.compile(r"^(.+) \1$")


def doubled_names(app):
    return [describe(a) for a, _ in walk(app) if DOUBLED.match(safe(lambda: a.name, "") or "")]


def editor_scene(app, window, problems, title, fields=()):
    """The calendar editor or the share sheet: a dialog, named and whole;
    each of `fields` is said to have the keyboard when Tab comes to it."""
    dialog = bounded(lambda: find(app, lambda a: a.getRole() == pyatspi.ROLE_DIALOG
                                  and title in (a.name or "")),
                     "a dialog titled %s (roles: %s)" % (title, sorted({
                         safe(a.getRoleName, "?") for a, _ in walk(app)})))[0]
    problems.extend("doubled: " + d for d in doubled_names(app))
    inside = {label_of(a) for a, _ in walk(dialog)}
    cycle = tab_cycle(app, window, presses=12 if fields else 6)
    check(all(c in inside for c in cycle if c), "Tab leaves the dialog: %s" % cycle, problems)
    check(any(c for c in cycle), "nothing in the dialog reports the focus: %s" % cycle, problems)
    for field in fields:
        check("text:" + field in cycle, "%s never reports the focus: %s" % (field, cycle), problems)
    return " → ".join(map(str, cycle))


def run(scene, binary, bundle, out):
    os.makedirs(out, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="korvel-a11y-")
    servers = []
    args = ["--bundle", bundle]
    window = "Korvel"
    if scene == "failure":
        servers.append(DroppingServer())
        page = os.path.join(scratch, "web")
        os.makedirs(page)
        opener_page(page, "http://127.0.0.1:%d/x" % servers[-1].port, "失败的网站")
        args = ["--web", page]
    elif scene == "sheet":
        servers.append(PageServer())
        page = os.path.join(scratch, "web")
        os.makedirs(page)
        opener_page(page, "http://127.0.0.1:%d/ask" % servers[-1].port, "提问的网站")
        args = ["--web", page]
    elif scene in ("editor", "share"):
        page = os.path.join(scratch, "web")
        os.makedirs(page)
        call = ("Android.addCalendar('数学课', '带上课本', '教学楼 101', Date.now() + 3600000,"
                " Date.now() + 7200000, false)" if scene == "editor"
                else "Android.shareFile('timetable.txt', '周一 数学')")
        with open(os.path.join(page, "index.html"), "w", encoding="utf-8") as f:
            f.write("<!doctype html><meta charset=utf-8><title>服务</title><script>"
                    "addEventListener('load', () => setTimeout(() => %s, 300))</script>" % call)
        args = ["--web", page]
    program = Program(binary, args, scratch)
    problems = []
    try:
        app = bounded(lambda: find_app(program.proc.pid), "the program on the accessibility bus")
        bounded(lambda: find(app, lambda a: a.getRole() == pyatspi.ROLE_FRAME), "its window")
        focus_trail = ""
        if scene == "main":
            time.sleep(2)  # the page settles
            main_window_scene(app, page_title(bundle), problems)
        elif scene == "failure":
            focus_trail = failure_scene(app, window, problems)
        elif scene == "sheet":
            focus_trail = sheet_scene(app, window, problems)
        elif scene == "editor":
            focus_trail = editor_scene(app, window, problems, "添加到日历", ("标题", "地点"))
        elif scene == "share":
            focus_trail = editor_scene(app, window, problems, "timetable.txt")
        problems.extend("unnamed: " + u for u in unnamed_controls(app))
        tree = dump(app)
        with open(os.path.join(out, scene + ".txt"), "w", encoding="utf-8") as f:
            f.write(tree + "\n")
            if focus_trail:
                f.write("\nTab: " + focus_trail + "\n")
    except Failure as e:
        problems.append(str(e))
        app = find_app(program.proc.pid)
        if app is not None:
            print(dump(app))
    finally:
        program.stop()
        shutil.rmtree(scratch, ignore_errors=True)
    for p in problems:
        print("FAIL:", p)
    print("tree written to", os.path.join(out, scene + ".txt"))
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 5 or sys.argv[1] not in ("main", "failure", "sheet", "editor", "share"):
        print(__doc__)
        sys.exit(2)
    sys.exit(run(*sys.argv[1:]))
