"""The monitor on the demo machine under Xvfb, driven through the screen.

An X server of its own, a demo program directory laid out by mm_make_demo,
the board simulator playing the machine, and the monitor in a window on the
X server.  Touches are real input events (xdotool, XTest) at screen
positions; where to touch is read from the monitor's widget map
(MOULDMON_WIDGET_MAP, off the panel only), which also tells what a touch at
a widget's centre would meet.  Screenshots with ImageMagick's import.

Every wait polls for the state it needs, with generous limits, so a loaded
machine makes a run slower, not failed.
"""
import json
import os
import re
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time

SKIP = 77
WAIT = float(os.environ.get("MM_SCREEN_WAIT", "60"))
# A control that just appeared or moved ignores a press for the monitor's
# settle time (a finger already on its way meant what stood there before);
# a person needs longer than that to see it and aim, and so does the rig.
SETTLE = 0.35


class Failure(Exception):
    pass


def tools_missing():
    return [p for p in ("Xvfb", "xdotool", "import") if shutil.which(p) is None]


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def load_messages(tsv):
    """id -> (zh_CN, en, zh_TW), escapes undone."""
    out = {}
    unescape = {"\\\\": "\\", "\\r": "\r", "\\n": "\n", "\\t": "\t"}
    with open(tsv, encoding="utf-8") as f:
        for line in f:
            if not line[:1].isdigit():
                continue
            cols = line.rstrip("\n").split("\t")
            fields = [re.sub(r"\\[\\rnt]", lambda m: unescape[m.group(0)], c) for c in cols[1:4]]
            out[int(cols[0])] = tuple(fields)
    return out


def squeeze(text):
    return re.sub(r"\s+", "", text or "")


class Rig:
    def __init__(self, build, source, size="1280x800", lang=1, cameras=2, left_in=None, shots=None,
                 display=None, name="screen"):
        self.build = os.path.abspath(build)
        self.size = size
        self.lang = lang
        self.width, self.height = (int(v) for v in size.split("x"))
        self.messages = load_messages(os.path.join(source, "core", "messages.tsv"))
        self.tmp = tempfile.mkdtemp(prefix="mm_%s_" % name)
        self.dir = os.path.join(self.tmp, "demo")
        self.shots = shots or self.tmp
        self.name = name
        self.procs = []
        self.monitor = None
        self.map_file = os.path.join(self.tmp, "widgets.txt")
        try:
            self._start_x(display)
            self._make_demo(cameras)
            self._start_machine(left_in)
            self._start_monitor()
        except BaseException:
            self.close()
            raise

    # ------------------------------------------------------------ start, end

    def _start_x(self, display):
        args = ["Xvfb", "-screen", "0", "%sx24" % self.size, "-nolisten", "tcp"]
        if display:
            self.display = display
            proc = subprocess.Popen(args[:1] + [display] + args[1:], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        else:
            # The server picks a free display number and tells it.
            r, w = os.pipe()
            proc = subprocess.Popen(args + ["-displayfd", str(w)], pass_fds=(w,), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            os.close(w)
            with os.fdopen(r) as f:
                number = f.readline().strip()
            if not number:
                raise Failure("Xvfb did not start")
            self.display = ":" + number
        self.procs.append(proc)
        self.env = dict(os.environ, DISPLAY=self.display)
        self._until(lambda: subprocess.run(["xdotool", "getmouselocation"], env=self.env,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0,
                    "the X server answers")

    def _make_demo(self, cameras):
        subprocess.run([os.path.join(self.build, "tools/demo/mm_make_demo"), self.dir, "--cameras", str(cameras),
                        "--lang", str(self.lang)], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)
        # The interface pictures, as scripts/run lays them out.
        images = os.path.join(self.build, "demo", "images")
        if os.path.isdir(images):
            shutil.copytree(images, os.path.join(self.dir, "images"))
        else:
            subprocess.run([os.path.join(self.build, "tools/images/mm_make_images"), os.path.join(self.dir, "images")],
                           check=True, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"), stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=120)

    def _start_machine(self, left_in):
        args = [os.path.join(self.build, "tools/boardsim/mm_boardsim"), "--machine", "--link",
                os.path.join(self.dir, "dev/ttyS0"), "--scenes", os.path.join(self.dir, "scenes")]
        if left_in:
            args += ["--left-every", "0", "--left-in", left_in]
        else:
            args += ["--left-every", "0"]
        self.board_log = open(os.path.join(self.tmp, "board.log"), "w")
        proc = subprocess.Popen(args, cwd=self.dir, stdin=subprocess.PIPE, stdout=self.board_log,
                                stderr=subprocess.STDOUT)
        self.procs.append(proc)
        self.board = proc
        self._until(lambda: os.path.islink(os.path.join(self.dir, "dev/ttyS0")), "the board's serial link")

    def _launch_monitor(self):
        """Starts the monitor on the rig's board and cameras; what it should
        show first is the caller's to wait for."""
        env = dict(self.env)
        for name in ("MOULDMON_PANEL", "MOULDMON_TEST", "MOULDMON_UVC", "MOULDMON_GIGE_INTERFACES",
                     "MOULDMON_RELAY", "MOULDMON_DEMO_DISK"):
            env.pop(name, None)
        env.update(QT_QPA_PLATFORM="xcb", MOULDMON_SERIAL=os.path.join(self.dir, "dev/ttyS0"),
                   MOULDMON_CAMSIM=os.path.join(self.dir, "camsim.json"),
                   MOULDMON_RELAY_PORT=str(free_port()), MOULDMON_WIDGET_MAP=self.map_file)
        self.monitor_log = open(os.path.join(self.tmp, "monitor.log"), "w")
        proc = subprocess.Popen([os.path.join(self.build, "app/mouldmonitor")], cwd=self.dir, env=env,
                                stdout=self.monitor_log, stderr=subprocess.STDOUT)
        self.procs.append(proc)
        self.monitor = proc

    def _start_monitor(self):
        self._launch_monitor()
        self.find(lambda w: w["cls"] == "CammerWidget" and w["front"], "a camera view on the screen")

    def close(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait(5)
        report = self._sanitizer_report()
        if os.environ.get("MM_SCREEN_KEEP") is None:
            shutil.rmtree(self.tmp, ignore_errors=True)
        if report:
            raise Failure("the monitor's sanitizer reported: %s" % report)

    def _sanitizer_report(self):
        """The first summary line a sanitizer build of the monitor wrote
        (a report at the end does not change what the case saw)."""
        log = getattr(self, "monitor_log", None)
        if log is None:
            return None
        log.flush()
        with open(log.name, errors="replace") as text:
            for line in text:
                if line.startswith("SUMMARY: ") and "Sanitizer" in line:
                    return line.strip()
        return None

    # ------------------------------------------------------------ looking

    def _until(self, condition, what, timeout=WAIT, tell=True):
        deadline = time.monotonic() + timeout
        while True:
            value = condition()
            if value:
                return value
            if time.monotonic() > deadline:
                front = " (in front: %s)" % self._in_front() if tell else ""
                raise Failure("no %s within %d s%s" % (what, timeout, front))
            time.sleep(0.1)

    def _in_front(self):
        """What a touch meets now, for a failure's message: the windows in
        front and the texts of their widgets (a box or keypad left open,
        another page)."""
        try:
            shown = [w for w in self.widgets() if w["front"]]
        except Failure as e:
            return str(e)
        windows = sorted({w["window"] for w in shown})
        texts = [squeeze(w["text"]) for w in shown if w["text"]][:16]
        return "%s; %s" % (", ".join(windows), " | ".join(texts))

    def widgets(self):
        """What the monitor shows now, one dict per shown widget."""
        if self.monitor.poll() is not None:
            raise Failure("the monitor ended (exit %s); see its log" % self.monitor.returncode)
        request = self.map_file + ".request"
        open(request, "w").close()
        # The map is written between two events of the GUI thread: a start
        # under a sanitizer on a loaded machine keeps it busy for a while.
        self._until(lambda: not os.path.exists(request), "widget map from the monitor", tell=False)
        with open(self.map_file, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def text(self, message_id):
        return self.messages[message_id][self.lang]

    def matches(self, w, message_id=None, cls=None, window=None, inside=None, text=None, path=None, name=None):
        if path is not None and w["path"] != path:
            return False
        if name is not None and w["name"] != name:
            return False
        if message_id is not None and squeeze(w["text"]) != squeeze(self.text(message_id)):
            return False
        if text is not None and squeeze(w["text"]) != squeeze(text):
            return False
        if cls is not None and w["cls"] != cls:
            return False
        if window is not None and w["window"] != window:
            return False
        if inside is not None and inside not in w["path"].split("/"):
            return False
        return True

    def find(self, predicate, what, timeout=WAIT):
        found = []

        def look():
            found[:] = [w for w in self.widgets() if predicate(w)]
            return bool(found)

        self._until(look, what, timeout)
        return found[0]

    def find_widget(self, what=None, timeout=WAIT, front=True, **kw):
        """The first shown widget that matches, and (front) that a touch at its centre meets."""
        what = what or str(kw)
        return self.find(lambda w: self.matches(w, **kw) and (w["front"] or not front), what, timeout)

    def find_settled(self, what=None, timeout=WAIT, **kw):
        """find_widget, once the widget has stood still for a moment (a page
        that moves aside for a panel, on a loaded machine, late)."""
        deadline = time.monotonic() + timeout
        last = None
        while True:
            w = self.find_widget(what, timeout=max(1, deadline - time.monotonic()), **kw)
            place = (w["x"], w["y"], w["w"], w["h"])
            if place == last:
                return w
            if time.monotonic() > deadline:
                raise Failure("%s never stood still" % (what or kw))
            last = place
            time.sleep(0.4)

    def absent(self, what, timeout=WAIT, **kw):
        self._until(lambda: not any(self.matches(w, **kw) for w in self.widgets()), "%s gone" % what, timeout)

    def on_screen(self, w):
        return w["x"] >= 0 and w["y"] >= 0 and w["x"] + w["w"] <= self.width and w["y"] + w["h"] <= self.height

    # ------------------------------------------------------------ touching

    def tap_at(self, x, y, settle=True):
        """settle=False: the finger is already on its way (what a person does
        when the screen changes under it)."""
        if settle:
            time.sleep(SETTLE)
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], env=self.env, check=True)
        time.sleep(0.15)

    def drag(self, x0, y0, x1, y1):
        time.sleep(SETTLE)
        subprocess.run(["xdotool", "mousemove", "--sync", str(x0), str(y0), "mousedown", "1", "mousemove", "--sync",
                        str((x0 + x1) // 2), str((y0 + y1) // 2), "mousemove", "--sync", str(x1), str(y1), "mouseup",
                        "1"], env=self.env, check=True)
        time.sleep(0.15)

    def tap(self, w):
        if not self.on_screen(w):
            raise Failure("%s %r lies off the screen" % (w["cls"], w["text"]))
        self.tap_at(w["x"] + w["w"] // 2, w["y"] + w["h"] // 2)

    def tap_widget(self, what=None, **kw):
        w = self.find_widget(what, **kw)
        self.tap(w)
        return w

    def type_on_keypad(self, digits):
        for d in digits:
            self.tap_widget("keypad key %s" % d, text=d, inside="NumberInput")

    def shot(self, name):
        path = os.path.join(self.shots, "%s_%s_lang%d.png" % (name, self.size, self.lang))
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True)
        return path

    def pixels(self, x, y, w, h):
        """The screen's RGB bytes in a rectangle, as a person sees them."""
        raw = subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "-depth", "8",
                              "rgb:-"], env=self.env, check=True, stdout=subprocess.PIPE).stdout
        return raw

    def stored_areas(self):
        """The number of areas stored in PARAM.db, all cameras and detections."""
        db = sqlite3.connect("file:%s?mode=ro" % os.path.join(self.dir, "PARAM.db"), uri=True)
        try:
            total = 0
            tables = [r[0] for r in db.execute("select name from sqlite_master where type='table' and name like 'cammer%'")]
            for t in tables:
                for (value,) in db.execute("select value from %s where name like 'detect_'" % t):
                    total += int(value.split()[0])
            return total
        finally:
            db.close()

    # ------------------------------------------------------------ stores

    def param_row(self, name):
        db = sqlite3.connect("file:%s?mode=ro" % os.path.join(self.dir, "PARAM.db"), uri=True)
        try:
            row = db.execute("select value from sysparam where name = ?", (name,)).fetchone()
            return None if row is None else row[0]
        finally:
            db.close()

    def board_command(self, line):
        """A line command to the board simulator (mm_boardsim's help lists them)."""
        self.board.stdin.write((line + "\n").encode())
        self.board.stdin.flush()

    def monitor_glog(self):
        """Everything the monitor wrote into its glog folder."""
        folder = os.path.join(self.dir, "cnt_net", "cnt_log_app")
        text = ""
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            path = os.path.join(folder, name)
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, encoding="utf-8", errors="replace") as f:
                    text += f.read()
        return text

    def board_trace(self):
        with open(os.path.join(self.tmp, "board.log"), encoding="utf-8", errors="replace") as f:
            return f.read()


def run_cases(cases, argv):
    """Runs the named cases (all by default); exit 77 when a tool is missing."""
    import argparse
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--case", action="append")
    ap.add_argument("--size", help="screen size, e.g. 1024x600 (each case has its own default)")
    ap.add_argument("--lang", type=int, default=1, help="0, 1 or 2")
    ap.add_argument("--shots", help="keep screenshots here")
    ap.add_argument("--display", help="an X display number to use instead of a free one")
    args = ap.parse_args(argv)
    missing = tools_missing()
    if missing:
        print("skipped: %s not installed (scripts/setup installs them)" % ", ".join(missing))
        return SKIP
    if args.shots:
        os.makedirs(args.shots, exist_ok=True)
    failed = 0
    for name, case in cases:
        if args.case and name not in args.case:
            continue
        start = time.monotonic()
        try:
            case(args)
            print("PASS %s (%.0f s)" % (name, time.monotonic() - start))
        except Exception as e:  # noqa: BLE001 - every failure is reported with its case
            failed += 1
            print("FAIL %s: %s" % (name, e))
        sys.stdout.flush()
    return 1 if failed else 0
