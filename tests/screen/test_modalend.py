#!/usr/bin/env python3
"""The orderly end with a modal box open: the monitor on the demo machine
under Xvfb, a box waiting for an answer, then a signal or the X server gone.

    test_modalend.py --build BUILD --source SOURCE [--case NAME] [--size WxH] [--lang L]
                     [--shots DIR] [--display :N]

Each case runs MM_MODALEND_RUNS times (default 5).  A run passes when the
monitor is gone within 60 s with the case's exit status, wrote no crash
report (no "*** ...: the program ends ***", no crash.txt) and was not ended
by its own guard, logged "main window closed: the program ends", and left
closing and the ejector blocked at the board.

Cases:
  nocamera  an empty camera bus: the start-up asks whether to clear the
            cameras' serials; the box has served a pointer event; SIGTERM:
            exit 0.
  nocameragone  the same question; the X server killed: exit 1, with the
            window still being built (its end is logged as the start-up's).
  savegone  the settings dialog's save question open; the X server killed:
            exit 1 (Qt's X platform ends the program that way).
  saveint   the settings dialog's save question open; SIGINT: exit 0.
"""
import os
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from screenrig import WAIT, Failure, Rig, free_port, run_cases  # noqa: E402

MSG_YES = 122
MSG_CONFIRM = 121
MSG_SEMIAUTO = 174
MSG_CLEAR_SERIALS = 134
MSG_SAVE_QUESTION = 234
MSG_SYSTEM_PARAM = 215

RUNS = int(os.environ.get("MM_MODALEND_RUNS", "5"))
END_WAIT = 60


def check(condition, what):
    if not condition:
        raise Failure(what)


class NoCameraRig(Rig):
    """The demo machine with an empty camera bus: the monitor stops in its
    start-up at the question whether to clear the cameras' serials."""

    def _make_demo(self, cameras):
        Rig._make_demo(self, cameras)
        with open(os.path.join(self.dir, "camsim.json"), "w") as f:
            f.write('{\n  "devices": [\n  ]\n}\n')

    def _start_monitor(self):
        # As the base rig starts it, waiting for the question instead of a
        # camera view.
        self._launch_monitor()
        self.find_widget("the question whether to clear the serials", message_id=MSG_CLEAR_SERIALS,
                         window="ChooseBox")


def side_bar_button(rig):
    """Shows the side bar (a tap on a camera view) and finds its settings button."""
    deadline = time.monotonic() + WAIT
    while True:
        view = rig.find_widget("a camera view", cls="CammerWidget")
        rig.tap_at(view["x"] + view["w"] // 3, view["y"] + view["h"] // 2)
        try:
            return rig.find_widget("the side bar's settings button", timeout=5, message_id=MSG_SYSTEM_PARAM,
                                   inside="IndexButton")
        except Failure:
            # A tap during the start-up may go unseen.
            if time.monotonic() > deadline:
                raise


def open_save_question(rig):
    """The settings dialog with one box changed, Confirm: the save question."""
    rig.tap(side_bar_button(rig))
    rig.tap_widget("the Semiauto box", message_id=MSG_SEMIAUTO, cls="CheckBox", inside="WizardParaWidget")
    rig.tap_widget("the settings' Confirm", message_id=MSG_CONFIRM, inside="WizardParaWidget", cls="ColorButton")
    rig.find_widget("the save question", message_id=MSG_SAVE_QUESTION, window="ChooseBox")
    rig.find_widget("the save question's YES", message_id=MSG_YES, window="ChooseBox", path="ChooseBox")


def last_output(trace, name):
    """The last level the board simulator traced for an output, or None."""
    level = None
    for line in trace.splitlines():
        words = line.split()
        if len(words) >= 4 and words[-4] == "output" and words[-2] == name:
            level = words[-1]
    return level


END_LINE = "main window closed: the program ends"
START_UP_END_LINE = "the program ends during its start-up"


def ended_in_order(rig, status, expected, end_line=END_LINE):
    """What went wrong with the monitor's end, or an empty list."""
    rig.monitor_log.flush()
    with open(rig.monitor_log.name, errors="replace") as f:
        said = f.read()
    problems = []
    if status != expected:
        problems.append("exit status %s, not %s" % (status, expected))
    for line in said.splitlines():
        if line.startswith("***"):
            problems.append(line.strip())
    if os.path.exists(os.path.join(rig.dir, "cnt_net", "cnt_log_app", "crash.txt")):
        problems.append("crash.txt written")
    if end_line not in rig.monitor_glog():
        problems.append("no orderly end in the log")
    # The simulator may trace the last word a moment after the link went.
    trace = ""
    for _ in range(20):
        trace = rig.board_trace()
        if last_output(trace, "NotAllowClose") == "1" and last_output(trace, "NotAllowThimble") == "1":
            break
        time.sleep(0.1)
    for name in ("NotAllowClose", "NotAllowThimble"):
        if last_output(trace, name) != "1":
            problems.append("%s left at %s on the board" % (name, last_output(trace, name)))
    return problems


def wait_end(rig):
    try:
        return rig.monitor.wait(END_WAIT)
    except subprocess.TimeoutExpired:
        return "no end within %d s" % END_WAIT


def runs(args, make_rig, bring_box, end, expected, what, end_line=END_LINE):
    bad = []
    for k in range(RUNS):
        rig = make_rig(args)
        try:
            bring_box(rig)
            if args.shots and k == 0:
                rig.shot(what)
            # The end at different moments of the box's life.
            time.sleep(0.2 * (k % 4))
            end(rig)
            status = wait_end(rig)
            problems = ended_in_order(rig, status, expected, end_line)
            if problems:
                bad.append("run %d: %s" % (k, "; ".join(problems)))
        finally:
            rig.close()
    print("%s: %d of %d runs ended in order" % (what, RUNS - len(bad), RUNS))
    check(not bad, "%d of %d runs did not end in order: %s" % (len(bad), RUNS, " | ".join(bad[:3])))


def serve_pointer_event(rig):
    """The start-up's question has served an X event (the pointer moving
    over it) before the end comes."""
    box = rig.find_widget("the question's YES", message_id=MSG_YES, window="ChooseBox")
    for dx in (-40, 0):
        subprocess.run(["xdotool", "mousemove", "--sync", str(box["x"] + box["w"] // 2 + dx),
                        str(box["y"] - 20)], env=rig.env, check=True)
    time.sleep(0.3)


def case_nocamera(args):
    runs(args, lambda a: NoCameraRig(a.build, a.source, size=a.size or "1024x600", lang=a.lang, shots=a.shots,
                                     display=a.display, name="nocamera"),
         serve_pointer_event, lambda rig: rig.monitor.send_signal(signal.SIGTERM), 0, "nocamera")


def case_nocameragone(args):
    # The X server goes away under the start-up's question.
    runs(args, lambda a: NoCameraRig(a.build, a.source, size=a.size or "1024x600", lang=a.lang, shots=a.shots,
                                     display=a.display, name="nocameragone"),
         serve_pointer_event, lambda rig: rig.procs[0].kill(), 1, "nocameragone", START_UP_END_LINE)


def save_rig(args, name):
    return Rig(args.build, args.source, size=args.size or "1024x600", lang=args.lang, shots=args.shots,
               display=args.display, name=name)


def case_savegone(args):
    # The X server goes away under the monitor.
    runs(args, lambda a: save_rig(a, "savegone"), open_save_question, lambda rig: rig.procs[0].kill(), 1,
         "savegone")


def case_saveint(args):
    runs(args, lambda a: save_rig(a, "saveint"), open_save_question,
         lambda rig: rig.monitor.send_signal(signal.SIGINT), 0, "saveint")


if __name__ == "__main__":
    sys.exit(run_cases([("nocamera", case_nocamera), ("nocameragone", case_nocameragone), ("savegone", case_savegone),
                        ("saveint", case_saveint)], sys.argv[1:]))
