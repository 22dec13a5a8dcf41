#!/usr/bin/env python3
"""Through the screen: the monitor on the demo machine under Xvfb, touched
only by real input events, checked by what is stored and by screenshots.

    test_screen.py --build BUILD --source SOURCE [--case NAME] [--size WxH] [--lang L]
                   [--shots DIR] [--display :N]

Cases:
  passwords  settings -> "Enable Password" -> Confirm is refused while no
             parameter password is set; the service code opens the I/O page;
             the password set on the advanced page; Confirm -> YES -> stored
             in PARAM.db; logout by the strip; the settings refused with a
             wrong password and opened with the right one.
  alarm      the statistics page open, with its export question, when an NG
             alarm comes: the alarm page with "Don't Detect" and
             "Re-detected" comes in front of the page, the question stays in
             front and answerable, and the page stays behind after it.
  language   the language combo of the settings set to another language,
             question 318 answered YES; the reboot that follows is only
             logged off the panel, so the program stays: the side bar, the
             settings' page buttons and the question's answers are in the
             new language, no text of the old one is left on them.
  endset     ten times: the side bar shown, "Area Settings", a rectangle
             drawn, one tap on "End Set": the save question is in front and
             YES stores the area in PARAM.db.  In two of the rounds a part
             sticks while the setter draws: the alarm takes the page over
             and, once the machine's operator has cleared it, the page is
             the setter's again with the area still there.  Then the alarm
             column closes under a finger already on its way: the side bar
             that takes its place ignores that touch.
  dialog     at 1280x800 and 1024x600: the settings dialog open, taps on the
             camera views beside it (the side bar's column included), the
             bar folded: nothing is ever drawn over the dialog, every one of
             its controls stays in front, and its Confirm answers.
  languages  a switch in each direction (from --lang to the next language
             and back): every dialog then opened (the settings pages, the
             I/O-name dialog, the cavity dialog, the renumbering, the help
             and statistics pages, a question) is in the new language.
  display    twenty times: the monitor up, its X server killed: the monitor
             ends by itself, without a crash report.
  checkboxes at 1024x600 (--size 1280x800 for the other): every check box of every settings
             page (the factory ones shown) is at least 40 x 40, lies inside
             the dialog, and toggles under a tap 14 px beside its indicator's
             centre on either side; each is tapped back, and the visit is
             left unsaved.
  steps      at 1024x600 (--size for another): every number row's step
             buttons and value field on every settings page (the factory
             ones shown) are at least 40 x 40, inside the dialog and met by a
             tap at their centre; on each page a row's value changes under
             a tap on a step button and goes back under the opposite one;
             the visit is left unsaved.
  touch      at 1024x600: the first tap on a text field of the cavity
             dialog opens the keyboard, whole on the screen; the area
             sliders' +/- buttons are at least a gloved finger's size; the
             statistics page stays behind its export question; the factory
             reset tells which file is missing.
"""
import os
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from screenrig import Failure, Rig, run_cases, squeeze  # noqa: E402

SERVICE_CODE = "5962"   # the stored form, taken while the password is off
PASSWORD = "2468"

MSG_CONFIRM, MSG_YES, MSG_NO = 121, 122, 123
MSG_ENABLE_PASSWORD, MSG_CHANGE_PASSWORD = 170, 171
MSG_SAVE_QUESTION, MSG_PASSWORD_CHANGED = 234, 279
MSG_SYSTEM_PARAM, MSG_ADVANCED, MSG_IO, MSG_COMMON = 215, 205, 266, 267
MSG_PASSWORD_NOT_SET = 3020
MSG_STATISTICS, MSG_EXPORT, MSG_DONT_DETECT, MSG_REDETECT = 541, 326, 47, 61
MSG_LANGUAGE_NAME, MSG_SWITCH_LANGUAGE = 317, 318
MSG_RESAMPLE, MSG_CAMERA_PARAM, MSG_NETWORK = 129, 128, 262
MSG_AREA_SETTINGS, MSG_END_SET, MSG_CHANGE_AREA, MSG_DRAW_RECT = 130, 42, 50, 49
MSG_SAVE_PARAMETER, MSG_STOP_QUESTION, MSG_TEMPLATE_SOURCE = 72, 140, 223
MSG_IO_NAME, MSG_EDIT_CAVITY, MSG_FACTORY_RESET, MSG_REORDER = 498, 594, 551, 396
MSG_HELP = 111
MSG_SYSTEM_FUNCTIONS = (384, 385, 386, 399, 472)   # the last: multi-detection
MSG_STOP_DETECTION = 127
MSG_NO_FACTORY_ARCHIVE = 3040


def check(condition, what):
    if not condition:
        raise Failure(what)


def side_bar_button(rig, message_id=MSG_SYSTEM_PARAM):
    """Shows the side bar (a tap on a camera view) and finds one of its buttons."""
    deadline = time.monotonic() + 60
    while True:
        view = rig.find_widget("a camera view", cls="CammerWidget")
        rig.tap_at(view["x"] + view["w"] // 3, view["y"] + view["h"] // 2)
        try:
            return rig.find_widget("the side bar's button %d" % message_id, timeout=5, message_id=message_id,
                                   inside="IndexButton")
        except Failure:
            # An alarm keeps the bar away whatever is tapped: say so rather
            # than tap on (no part is left in these cases: the machine
            # started before the monitor watched, or a false alarm).
            trace = rig.board_trace()
            check("alarm on" not in trace, "an alarm came instead of the side bar; the machine's trace ends:\n%s"
                  % "\n".join(trace.splitlines()[-40:]))
            # A tap during start-up may go unseen: tap again.
            if time.monotonic() > deadline:
                raise


def answer_box(rig, box_class, message_id=MSG_CONFIRM):
    """Taps the box's button; the box must be in front, on the screen, and go."""
    button = rig.find_widget("%s's button" % box_class, message_id=message_id, window=box_class, path=box_class)
    rig.tap(button)
    rig.absent("the %s" % box_class, cls=button["cls"], window=box_class, path=box_class)


def enter_on_prompt(rig, digits):
    """Types on the prompt's keypad and submits with the prompt's own
    Confirm, which the open keypad must leave free."""
    field = rig.find_widget("the prompt's field", cls="Edit", window="PasswordBox")
    rig.tap(field)
    rig.type_on_keypad(digits)
    rig.tap_widget("the prompt's Confirm beside its keypad", message_id=MSG_CONFIRM, window="PasswordBox",
                   path="PasswordBox")


def settings_page_button(rig, message_id):
    return rig.find_widget("settings page button %d" % message_id, message_id=message_id, inside="WizardParaWidget")


def type_into(rig, name, digits):
    rig.tap_widget("field %s" % name, name=name)
    rig.type_on_keypad(digits)
    rig.tap_widget("the keypad's Confirm", message_id=MSG_CONFIRM, inside="NumberInput")


def case_passwords(args):
    # Driven in English (the texts are looked up in the message table of
    # the language, so another --lang drives the same).
    rig = Rig(args.build, args.source, size=args.size or "1280x800", lang=args.lang, shots=args.shots,
              display=args.display, name="passwords")
    try:
        rig.tap(side_bar_button(rig))
        enable = rig.find_widget("the Enable Password box", message_id=MSG_ENABLE_PASSWORD, cls="CheckBox")
        rig.tap(enable)
        rig.tap(rig.find_widget("the settings' Confirm", message_id=MSG_CONFIRM, inside="WizardParaWidget",
                                cls="ColorButton"))
        # Refused, with the message in front of the dialog.
        rig.find_widget("the refusal", message_id=MSG_CONFIRM, window="WarnBox", path="WarnBox")
        rig.shot("passwords_refused")
        answer_box(rig, "WarnBox")
        check(rig.param_row("isPswUsed").split()[0] == "0", "the refused switch was stored")

        # The service code opens the I/O page.
        rig.tap(settings_page_button(rig, MSG_IO))
        rig.find_widget("the service-code prompt", cls="Edit", window="PasswordBox")
        rig.shot("passwords_service_prompt")
        enter_on_prompt(rig, SERVICE_CODE)
        rig.absent("the service-code prompt", window="PasswordBox")
        rig.find_widget("the I/O page", name="ioPage")
        rig.shot("passwords_io_page")

        # The parameter password on the advanced page.
        rig.tap(settings_page_button(rig, MSG_ADVANCED))
        type_into(rig, "password", PASSWORD)
        type_into(rig, "passwordRepeat", PASSWORD)
        rig.shot("passwords_advanced_page")
        rig.tap_widget("Change PWD", message_id=MSG_CHANGE_PASSWORD, inside="WizardParaWidget")
        answer_box(rig, "WarnBox")

        # Now the switch is taken: Confirm, YES, stored.
        rig.tap(settings_page_button(rig, MSG_COMMON))
        enable = rig.find_widget("the Enable Password box", message_id=MSG_ENABLE_PASSWORD, cls="CheckBox")
        if not enable["checked"]:
            rig.tap(enable)
        rig.tap(rig.find_widget("the settings' Confirm", message_id=MSG_CONFIRM, inside="WizardParaWidget",
                                cls="ColorButton"))
        rig.find_widget("the save question", message_id=MSG_YES, window="ChooseBox", path="ChooseBox")
        rig.shot("passwords_save_question")
        answer_box(rig, "ChooseBox", MSG_YES)
        rig._until(lambda: rig.param_row("isPswUsed").split()[0] == "1", "Enable Password stored in PARAM.db")
        check(rig.param_row("password") == PASSWORD, "the password stored is %r" % rig.param_row("password"))
        rig.absent("the settings dialog", cls="WizardParaWidget")

        # Logout by the strip; the settings want the password again.
        rig.tap(rig.find_widget("the status strip", cls="IOStatusWidget"))
        time.sleep(0.5)
        rig.tap(side_bar_button(rig))
        enter_on_prompt(rig, "1357")
        # Refused: the prompt stays, the settings stay closed.
        time.sleep(1.0)
        rig.find_widget("the prompt after a wrong password", cls="Edit", window="PasswordBox")
        check(not any(w["cls"] == "WizardParaWidget" for w in rig.widgets()), "a wrong password opened the settings")
        rig.shot("passwords_wrong")
        enter_on_prompt(rig, PASSWORD)
        rig.absent("the login prompt", window="PasswordBox")
        rig.find_widget("the settings dialog", cls="WizardParaWidget", front=False)
    finally:
        rig.close()


def case_alarm(args):
    # The part sticks in the cycle after the statistics page and its export
    # question were opened, however long that took.
    rig = Rig(args.build, args.source, size=args.size or "1024x600", lang=args.lang, shots=args.shots,
              display=args.display, name="alarm")
    try:
        rig.tap(side_bar_button(rig, MSG_STATISTICS))
        rig.find(lambda w: w["window"] == "StatisticsWidget" and w["front"], "the statistics page in front")
        rig.tap_widget("the statistics page's export", message_id=MSG_EXPORT, window="StatisticsWidget")
        rig.find_widget("the export question", message_id=MSG_NO, window="ChooseBox", path="ChooseBox")
        check("alarm on" not in rig.board_trace(), "the alarm came before the export question was open")
        rig.board_command("machine stick")
        rig._until(lambda: "alarm on" in rig.board_trace(), "the NG alarm", 120)
        # The alarm page in front of the statistics page; the question still
        # in front of all, answerable.
        for message_id in (MSG_DONT_DETECT, MSG_REDETECT):
            rig.find_widget("the alarm page's button %d in front" % message_id, message_id=message_id,
                            window="MoJuWizard")
        check(not any(w["window"] == "StatisticsWidget" and w["front"] for w in rig.widgets()),
              "the statistics page still covers part of the screen")
        rig.find_widget("the export question after the alarm", message_id=MSG_NO, window="ChooseBox",
                        path="ChooseBox")
        rig.shot("alarm_over_statistics")
        answer_box(rig, "ChooseBox", MSG_NO)
        for message_id in (MSG_DONT_DETECT, MSG_REDETECT):
            rig.find_widget("the alarm page's button %d after the answer" % message_id, message_id=message_id,
                            window="MoJuWizard")
        check(not any(w["window"] == "StatisticsWidget" and w["front"] for w in rig.widgets()),
              "the statistics page came back over the alarm")
    finally:
        rig.close()


def old_texts(rig, from_lang, message_ids):
    """The texts of message_ids in from_lang that differ in rig's language."""
    return {squeeze(rig.messages[m][from_lang]) for m in message_ids
            if squeeze(rig.messages[m][from_lang]) != squeeze(rig.text(m))}


def case_language(args):
    # From the language before --lang (English by default: from Simplified
    # Chinese) to --lang.
    to_lang = args.lang
    from_lang = (to_lang + 2) % 3
    rig = Rig(args.build, args.source, size=args.size or "1024x600", lang=from_lang, shots=args.shots,
              display=args.display, name="language")
    try:
        # Confirm closes the dialog; the reboot was only logged.
        switch_language(rig, to_lang, shot="language_question")
        check(rig.monitor.poll() is None, "the monitor ended after the language switch")

        old = old_texts(rig, from_lang, (MSG_SYSTEM_PARAM, MSG_RESAMPLE, MSG_STATISTICS))
        button = side_bar_button(rig)
        for message_id in (MSG_RESAMPLE, MSG_STATISTICS):
            rig.find_widget("the side bar's button %d in the new language" % message_id, message_id=message_id,
                            inside="IndexButton")
        stale = [w["text"] for w in rig.widgets() if "IndexButton" in w["path"].split("/") and squeeze(w["text"]) in old]
        check(not stale, "the side bar kept the old language: %r" % stale)
        rig.shot("language_side_bar")

        rig.tap(button)
        for message_id in (MSG_COMMON, MSG_CAMERA_PARAM, MSG_NETWORK, MSG_IO, MSG_ADVANCED, MSG_CONFIRM):
            settings_page_button(rig, message_id)
        rig.find_widget("the language combo in the new language", cls="ComboBox", inside="WizardParaWidget",
                        text=rig.messages[MSG_LANGUAGE_NAME][to_lang])
        old = old_texts(rig, from_lang, (MSG_COMMON, MSG_CAMERA_PARAM, MSG_NETWORK, MSG_IO, MSG_ADVANCED,
                                         MSG_CONFIRM, MSG_ENABLE_PASSWORD))
        stale = [w["text"] for w in rig.widgets()
                 if w["window"] == "WizardParaWidget" and squeeze(w["text"]) in old]
        check(not stale, "the settings kept the old language: %r" % stale)
        rig.shot("language_settings")
    finally:
        rig.close()


# ---------------------------------------------------------------- endset

def open_area_page(rig):
    rig.tap(side_bar_button(rig, MSG_AREA_SETTINGS))
    rig.find_widget("the area page's End Set", message_id=MSG_END_SET, inside="DrawROIWidget")


def draw_rectangle(rig, k):
    """A rectangle of its own each round, on the still background at the
    lower left of the camera view (clear of the zoom column, the page and
    the part, so the new areas judge OK)."""
    rig.tap_widget("Change Area", message_id=MSG_CHANGE_AREA, inside="DrawROIWidget")
    rig.tap_widget("Draw Rectangle", message_id=MSG_DRAW_RECT, inside="DrawROIWidget")
    view = rig.find_widget("the camera view", cls="CammerWidget")
    x0 = view["x"] + 110 + 25 * k
    y0 = view["y"] + int(view["h"] * 0.62) + 8 * k
    rig.drag(x0, y0, x0 + 50, y0 + 40)


def alarm_page_shown(rig):
    return rig.find_widget("the alarm page", message_id=MSG_DONT_DETECT, inside="DrawROIWidget", timeout=120)


def end_set_round(rig, k, alarm):
    before = rig.stored_areas()
    open_area_page(rig)
    draw_rectangle(rig, k)
    if alarm:
        # A part sticks while the setter draws: the alarm takes the page over.
        rig.board_command("machine stick")
        alarm_page_shown(rig)
        rig.shot("endset_alarm_%d" % k)
        # The machine's operator clears it; the re-check that follows offers
        # to save the change first: not now.
        rig.find_widget("the save question at the re-check", message_id=MSG_SAVE_PARAMETER, cls="ChooseBox",
                        window="ChooseBox", timeout=120)
        answer_box(rig, "ChooseBox", MSG_NO)
        # The page is the setter's again, the drawing tools out.
        rig.find_widget("the drawing tools after the alarm", message_id=MSG_DRAW_RECT, inside="DrawROIWidget",
                        timeout=120)
        check(not any("IndexButton" in w["path"].split("/") for w in rig.widgets()),
              "the side bar is back over the area page")
    rig.tap(rig.find_settled("End Set", message_id=MSG_END_SET, inside="DrawROIWidget"))
    rig.find_widget("the save question after one tap on End Set", message_id=MSG_SAVE_PARAMETER, cls="ChooseBox",
                    window="ChooseBox", timeout=10)
    answer_box(rig, "ChooseBox", MSG_YES)
    rig._until(lambda: rig.stored_areas() == before + 1, "the drawn area stored in PARAM.db (%d before)" % before)
    rig.absent("the area page", message_id=MSG_END_SET, inside="DrawROIWidget")


def case_endset(args):
    rig = Rig(args.build, args.source, size=args.size or "1280x800", lang=args.lang, shots=args.shots,
              display=args.display, name="endset")
    try:
        for k in range(10):
            end_set_round(rig, k, alarm=k in (3, 7))
        rig.shot("endset_done")
        alarm_column_closes_under_finger(rig)
    finally:
        rig.close()


def alarm_column_closes_under_finger(rig):
    """The alarm column closes under a finger already on its way: the bar
    that takes its place ignores that touch, and answers the next one."""
    stop = side_bar_button(rig, MSG_STOP_DETECTION)
    rig.board_command("machine stick")
    dont = alarm_page_shown(rig)
    # A point of the alarm column that the bar's "Stop Detection" takes.
    x, y = dont["x"] + dont["w"] // 2, stop["y"] + stop["h"] // 2
    # The alarm ends when the re-check after the door releases the clamp:
    # the column closes and the bar takes its place in the same moment.
    released = "output 0 NotAllowClose 0"
    before = rig.board_trace().count(released)
    deadline = time.monotonic() + 120
    while rig.board_trace().count(released) == before:
        check(time.monotonic() < deadline, "no end of the alarm within 120 s")
        time.sleep(0.01)
    rig.tap_at(x, y, settle=False)
    time.sleep(1.5)
    stray = [(w["cls"], w["text"]) for w in rig.widgets()
             if w["cls"] in ("ChooseBox", "PasswordBox", "WizardParaWidget")]
    check(not stray, "the touch meant for the alarm column reached the side bar: %r" % stray)
    check("dropped: it had just appeared" in rig.monitor_glog(), "the touch was not the one the bar ignored")
    rig.tap_at(x, y)
    rig.find_widget("the stop question, asked by a deliberate tap", message_id=MSG_STOP_QUESTION, cls="ChooseBox",
                    window="ChooseBox", timeout=10)
    answer_box(rig, "ChooseBox", MSG_NO)


# ---------------------------------------------------------------- dialog

def settings_dialog(rig):
    return rig.find_widget("the settings dialog", cls="WizardParaWidget", front=False)


def dialog_controls_in_front(rig):
    """The dialog's own buttons, boxes and fields that a touch at their centre meets."""
    return {(w["cls"], w["text"], w["x"], w["y"]) for w in rig.widgets()
            if "WizardParaWidget" in w["path"].split("/") and w["front"]
            and w["cls"] in ("ColorButton", "CheckBox", "ComboBox", "EditBox", "Edit")}


def dialog_at_size(args, size):
    rig = Rig(args.build, args.source, size=size, lang=args.lang, shots=args.shots, display=args.display,
              name="dialog")
    try:
        rig.tap(side_bar_button(rig))
        d = settings_dialog(rig)
        time.sleep(1.0)
        baseline = dialog_controls_in_front(rig)
        check(baseline, "no control of the dialog is in front")
        pixels = rig.pixels(d["x"], d["y"], d["w"], d["h"])
        # Beside the dialog: left, right (the bar's column), above and below.
        spots = [(d["x"] // 2, rig.height // 2), (rig.width - 20, rig.height // 2),
                 (rig.width - 120, max(5, d["y"] // 2)), (rig.width // 3, min(rig.height - 5, d["y"] + d["h"] + 5))]
        for i, (x, y) in enumerate(spots):
            if d["x"] <= x < d["x"] + d["w"] and d["y"] <= y < d["y"] + d["h"]:
                continue
            rig.tap_at(x, y)
            time.sleep(0.5)
            covered = baseline - dialog_controls_in_front(rig)
            check(not covered, "after a tap at (%d, %d) these controls are covered: %r" % (x, y, sorted(covered)[:5]))
            check(rig.pixels(d["x"], d["y"], d["w"], d["h"]) == pixels,
                  "after a tap at (%d, %d) something is drawn over the dialog" % (x, y))
        rig.shot("dialog_after_taps")
        # Fold the bar (its logo) where it shows, then Confirm, which may
        # lie in the bar's column.
        logo = [w for w in rig.widgets() if w["cls"] == "QLabel" and "IndexButton" in w["path"].split("/")]
        if logo:
            rig.tap(logo[0])
            time.sleep(0.5)
            check(not (baseline - dialog_controls_in_front(rig)), "the folded bar covers the dialog")
            check(rig.pixels(d["x"], d["y"], d["w"], d["h"]) == pixels, "the folded bar is drawn over the dialog")
        confirm = rig.find_widget("the settings' Confirm", message_id=MSG_CONFIRM, inside="WizardParaWidget",
                                  cls="ColorButton")
        rig.tap(confirm)
        rig.absent("the settings dialog", cls="WizardParaWidget")
    finally:
        rig.close()


def case_dialog(args):
    for size in ([args.size] if args.size else ["1280x800", "1024x600"]):
        dialog_at_size(args, size)


# ---------------------------------------------------------------- languages

def signal_names(source):
    """The machine-signal names of the I/O-name dialog: [(zh_CN, en, zh_TW)]."""
    import re
    text = open(os.path.join(source, "core", "ionames.cpp"), encoding="utf-8").read()
    out = []
    for table in ("gInName", "gOutName"):
        body = text[text.index(table + "["):]
        body = body[body.index("{") + 1:body.index("};")]
        names = re.findall(r'"((?:[^"\\]|\\.)*)"', body)
        out += [tuple(names[i:i + 3]) for i in range(0, len(names) - 2, 3)]
    return out


def stale_texts(rig, from_lang, names):
    """What the screen shows that is a text of from_lang and of no text of
    the language now in force."""
    # A message without a text in the new language shows the Simplified
    # Chinese one there: not left behind.
    texts = [t for t in rig.messages.values() if t[rig.lang]] + names
    old = {squeeze(t[from_lang]) for t in texts}
    new = {squeeze(t[rig.lang]) for t in texts} | {squeeze(t[0]) for t in rig.messages.values() if not t[rig.lang]}
    stale = (old - new) - {""}
    return [(w["window"], w["cls"], w["text"]) for w in rig.widgets()
            if w["cls"] != "QListView" and squeeze(w["text"]) in stale]


def switch_language(rig, to_lang, shot=None):
    """From rig.lang to to_lang through the settings' language combo;
    shot: a screenshot of the question before it is answered."""
    from_lang = rig.lang
    rig.tap(side_bar_button(rig))
    combo = rig.find_widget("the language combo", cls="ComboBox", inside="WizardParaWidget",
                            text=rig.messages[MSG_LANGUAGE_NAME][from_lang])
    rig.tap(combo)
    # The open list shows the three languages in table order, one row each.
    entries = rig.find(lambda w: w["cls"] == "QListView" and w["front"] and w["h"] >= 3, "the language list")
    row = entries["h"] / 3.0
    rig.tap_at(entries["x"] + entries["w"] // 2, int(entries["y"] + row * (to_lang + 0.5)))
    rig.find_widget("question 318", message_id=MSG_SWITCH_LANGUAGE, cls="ChooseBox", window="ChooseBox")
    if shot:
        rig.shot(shot)
    answer_box(rig, "ChooseBox", MSG_YES)
    rig.absent("the settings dialog", cls="WizardParaWidget")
    rig.lang = to_lang


def every_dialog_in(rig, from_lang, names):
    """Opens every dialog a person reaches and checks it for old texts."""
    problems = []

    def look(where):
        stale = stale_texts(rig, from_lang, names)
        if stale:
            problems.append("%s: %r" % (where, stale[:6]))
        rig.shot("languages_%s_from%d" % (where, from_lang))

    rig.tap(side_bar_button(rig))
    settings_dialog(rig)
    look("common")
    rig.tap(settings_page_button(rig, MSG_CAMERA_PARAM))
    look("camera")
    rig.tap(settings_page_button(rig, MSG_IO))
    enter_on_prompt(rig, SERVICE_CODE)
    rig.absent("the service-code prompt", window="PasswordBox")
    look("io")
    # The I/O names belong to the multi-detection function: chosen on the
    # page (not confirmed), its buttons show.
    functions = {squeeze(rig.text(m)) for m in MSG_SYSTEM_FUNCTIONS}
    function = rig.find(lambda w: w["cls"] == "ComboBox" and w["front"] and "WizardParaWidget" in w["path"].split("/")
                        and squeeze(w["text"]) in functions, "the system function")
    rig.tap(function)
    entries = rig.find(lambda w: w["cls"] == "QListView" and w["front"] and w["h"] >= 5, "the function list")
    rig.tap_at(entries["x"] + entries["w"] // 2, int(entries["y"] + entries["h"] / 5.0 * 4.5))
    rig.tap_widget("IO name", message_id=MSG_IO_NAME, inside="WizardParaWidget")
    rig.find_widget("the I/O-name dialog", cls="CustomIONameWidget", front=False)
    look("ionames")
    rig.tap_widget("the I/O-name dialog's Confirm", message_id=MSG_CONFIRM, inside="CustomIONameWidget")
    settings_dialog(rig)
    rig.tap(settings_page_button(rig, MSG_NETWORK))
    look("network")
    rig.tap(settings_page_button(rig, MSG_ADVANCED))
    look("advanced")
    rig.tap_widget("Edit the cavity", message_id=MSG_EDIT_CAVITY, inside="WizardParaWidget")
    rig.find_widget("the cavity dialog", window="EditCavitywidget", cls="ColorButton")
    look("cavity")
    rig.tap_widget("the cavity dialog's Cancel", message_id=124, window="EditCavitywidget")
    settings_dialog(rig)
    rig.tap(settings_page_button(rig, MSG_CAMERA_PARAM))
    rig.tap_widget("reordering", message_id=MSG_REORDER, inside="WizardParaWidget")
    time.sleep(1.0)
    look("renumbering")
    # Whatever the renumbering shows, its own buttons close it; the next
    # opening of the settings starts afresh.
    for w in rig.widgets():
        if w["cls"] == "ColorButton" and w["front"] and "WidgetChangeCamera" in w["path"].split("/") \
                and squeeze(w["text"]) in (squeeze(rig.text(124)), squeeze(rig.text(MSG_CONFIRM))):
            rig.tap(w)
            break
    dismiss_boxes(rig)   # its OK asks whether to power off: No
    if any(w["cls"] == "WizardParaWidget" for w in rig.widgets()):
        close_settings_unsaved(rig)
    rig.tap(side_bar_button(rig, MSG_HELP))
    time.sleep(1.0)
    look("help")
    rig.tap_at(rig.width // 2, rig.height // 2)
    for w in rig.widgets():
        if w["front"] and w["cls"] == "ColorButton" and squeeze(w["text"]) == squeeze(rig.text(58)):
            rig.tap(w)
            break
    rig.tap(side_bar_button(rig, MSG_STATISTICS))
    rig.find(lambda w: w["window"] == "StatisticsWidget" and w["front"], "the statistics page in front")
    look("statistics")
    rig.tap_widget("the statistics page's export", message_id=MSG_EXPORT, window="StatisticsWidget")
    rig.find_widget("the export question", message_id=MSG_NO, window="ChooseBox", path="ChooseBox")
    look("question")
    answer_box(rig, "ChooseBox", MSG_NO)
    return problems


def dismiss_boxes(rig, wait=2.0):
    """Answers No (or OK) to every box that comes within wait seconds."""
    deadline = time.monotonic() + wait
    while time.monotonic() < deadline:
        boxes = [w for w in rig.widgets() if w["cls"] in ("ChooseBox", "WarnBox") and w["window"] == w["cls"]]
        if not boxes:
            time.sleep(0.2)
            continue
        box = boxes[0]["cls"]
        answer_box(rig, box, MSG_NO if box == "ChooseBox" else MSG_CONFIRM)
        deadline = time.monotonic() + wait


def close_settings_unsaved(rig):
    """Confirm, and No to saving what the visit changed."""
    rig.tap(rig.find_widget("the settings' Confirm", message_id=MSG_CONFIRM, inside="WizardParaWidget",
                            cls="ColorButton"))
    try:
        rig.find_widget("the save question", message_id=MSG_NO, window="ChooseBox", path="ChooseBox", timeout=3)
        answer_box(rig, "ChooseBox", MSG_NO)
    except Failure:
        pass
    rig.absent("the settings dialog", cls="WizardParaWidget")


def case_languages(args):
    first = args.lang
    second = (first + 1) % 3
    names = signal_names(args.source)
    rig = Rig(args.build, args.source, size=args.size or "1280x800", lang=first, shots=args.shots,
              display=args.display, name="languages")
    try:
        problems = []
        for to_lang in (second, first):
            from_lang = rig.lang
            switch_language(rig, to_lang)
            problems += ["%d->%d %s" % (from_lang, to_lang, p) for p in every_dialog_in(rig, from_lang, names)]
            for w in rig.widgets():
                if w["window"] == "StatisticsWidget" and w["front"] and squeeze(w["text"]) == squeeze(rig.text(58)):
                    rig.tap(w)
                    break
        check(not problems, "texts of the old language: " + " | ".join(problems))
    finally:
        rig.close()


# ---------------------------------------------------------------- display

def case_display(args):
    crashes = []
    for k in range(20):
        rig = Rig(args.build, args.source, size=args.size or "1024x600", lang=args.lang, shots=args.shots,
                  display=args.display, name="display")
        try:
            time.sleep(0.3 * (k % 5))
            rig.procs[0].kill()   # the X server goes away under the monitor
            try:
                status = rig.monitor.wait(60)
            except subprocess.TimeoutExpired:
                status = "no end within 60 s"
            rig.monitor_log.flush()
            log = open(rig.monitor_log.name, errors="replace").read()
            if status != 1 or "SIGSEGV" in log or "SIGABRT" in log:
                crashes.append("run %d: status %s %s" % (k, status, log[-300:].replace("\n", " ")))
        finally:
            rig.close()
    check(not crashes, "%d of 20 runs ended badly: %s" % (len(crashes), " | ".join(crashes[:3])))


# ---------------------------------------------------------------- touch

def on_screen_whole(rig, w):
    return rig.on_screen(w) and w["w"] > 0 and w["h"] > 0


def cavity_keyboard(rig, problems):
    """The cavity dialog from the advanced page: one tap on a name field
    opens the keyboard, whole on the screen, every key in front."""
    rig.tap_widget("Edit the cavity", message_id=MSG_EDIT_CAVITY, inside="WizardParaWidget")
    fields = []
    rig._until(lambda: fields.extend(w for w in rig.widgets() if w["window"] == "EditCavitywidget"
                                     and w["cls"] == "Edit" and w["front"]) or fields, "the cavity names")
    for field in (max(fields, key=lambda w: (w["y"], w["x"])), min(fields, key=lambda w: (w["y"], -w["x"]))):
        rig.tap(field)
        try:
            keys = rig.find(lambda w: w["cls"] == "NumCharInput", "the keyboard after one tap", timeout=5)
        except Failure:
            problems.append("one tap on a cavity name opened no keyboard")
            rig.tap(field)
            keys = rig.find(lambda w: w["cls"] == "NumCharInput", "the keyboard after a second tap", timeout=10)
        rig.shot("touch_cavity_keyboard_%d_%d" % (field["x"], field["y"]))
        if not on_screen_whole(rig, keys):
            problems.append("the keyboard lies off the screen: %r" % ((keys["x"], keys["y"], keys["w"], keys["h"]),))
        hidden = [w["text"] for w in rig.widgets() if "NumCharInput" in w["path"].split("/")
                  and w["cls"] == "ColorButton" and not w["front"]]
        if hidden:
            problems.append("keyboard keys cut off or covered: %r" % hidden[:8])
        rig.tap_widget("the keyboard's Confirm", message_id=MSG_CONFIRM, inside="NumCharInput")
        rig.absent("the keyboard", cls="NumCharInput")


def advanced_page(rig):
    rig.tap(side_bar_button(rig))
    settings_dialog(rig)
    rig.tap(settings_page_button(rig, MSG_ADVANCED))
    enter_on_prompt(rig, SERVICE_CODE)
    rig.absent("the service-code prompt", window="PasswordBox")


def case_touch(args):
    # The large screen's keyboard is wider than the cavity dialog.
    if not args.size:
        rig = Rig(args.build, args.source, size="1280x800", lang=args.lang, shots=args.shots,
                  display=args.display, name="touch")
        try:
            problems = []
            advanced_page(rig)
            cavity_keyboard(rig, problems)
            check(not problems, "1280x800: " + " | ".join(problems))
        finally:
            rig.close()
    rig = Rig(args.build, args.source, size=args.size or "1024x600", lang=args.lang, shots=args.shots,
              display=args.display, name="touch")
    try:
        problems = []
        advanced_page(rig)

        # The factory reset on the demo, which has no factory archive.
        rig.tap_widget("restore factory set", message_id=MSG_FACTORY_RESET, inside="WizardParaWidget")
        answer_box(rig, "ChooseBox", MSG_YES)
        told = rig.find_widget("the factory reset's answer", cls="WarnBox", window="WarnBox")
        wanted = rig.text(MSG_NO_FACTORY_ARCHIVE).replace("%1", "paraGroup/default/20clearsh.tar.gz")
        if squeeze(told["text"]) != squeeze(wanted):
            problems.append("factory reset told %r" % told["text"])
        answer_box(rig, "WarnBox")

        cavity_keyboard(rig, problems)
        rig.tap_widget("the cavity dialog's Cancel", message_id=124, window="EditCavitywidget")
        settings_dialog(rig)
        rig.tap(rig.find_widget("the settings' Confirm", message_id=MSG_CONFIRM, inside="WizardParaWidget",
                                cls="ColorButton"))
        rig.absent("the settings dialog", cls="WizardParaWidget")

        # The statistics page stays behind its own export question.
        rig.tap(side_bar_button(rig, MSG_STATISTICS))
        rig.find(lambda w: w["window"] == "StatisticsWidget" and w["front"], "the statistics page in front")
        rig.tap_widget("the statistics page's export", message_id=MSG_EXPORT, window="StatisticsWidget")
        rig.find_widget("the export question", message_id=MSG_NO, window="ChooseBox", path="ChooseBox")
        time.sleep(0.5)
        rig.shot("touch_statistics_question")
        if not any(w["window"] == "StatisticsWidget" and w["cls"] == "ColorButton" for w in rig.widgets()):
            problems.append("the statistics page went away behind its export question")
        answer_box(rig, "ChooseBox", MSG_NO)
        if not any(w["window"] == "StatisticsWidget" and w["front"] for w in rig.widgets()):
            problems.append("the statistics page is not back in front after the answer")
        for w in rig.widgets():
            if w["window"] == "StatisticsWidget" and w["front"] and squeeze(w["text"]) == squeeze(rig.text(58)):
                rig.tap(w)
                break

        # The area sliders' +/- buttons: an area of the template selected.
        open_area_page(rig)
        rig.tap_widget("Change Area", message_id=MSG_CHANGE_AREA, inside="DrawROIWidget")
        view = rig.find_widget("the camera view", cls="CammerWidget")
        rig.tap_at(view["x"] + view["w"] // 3, view["y"] + view["h"] // 2)
        time.sleep(1.0)
        buttons = [(w["text"], w["w"], w["h"]) for w in rig.widgets() if w["cls"] == "ColorButton" and w["front"]
                   and "Slider" in w["path"].split("/")]
        rig.shot("touch_sliders")
        small = [b for b in buttons if b[1] < 40 or b[2] < 40]
        if small:
            problems.append("slider buttons smaller than 40x40: %r" % small[:4])
        check(not problems, " | ".join(problems))
    finally:
        rig.close()


# ---------------------------------------------------------------- check boxes

MSG_DISPLAY_FACTORY = 254


def dialog_boxes(rig):
    return [w for w in rig.widgets() if w["cls"] == "CheckBox" and "WizardParaWidget" in w["path"].split("/")
            and w["front"]]


def tap_box_at(rig, text, dx, dy):
    """Taps the box (found again: a page may lay itself out anew) at dx, dy
    from its indicator's centre until it toggles; returns 1 when it took a
    second tap."""
    for attempt in range(2):
        box = rig.find_settled("check box %r" % text, cls="CheckBox", text=text, inside="WizardParaWidget")
        before = box["checked"]
        rig.tap_at(box["x"] + 20 + dx, box["y"] + box["h"] // 2 + dy)
        dismiss_boxes(rig, wait=0.5)
        try:
            rig._until(lambda: any(w["cls"] == "CheckBox" and squeeze(w["text"]) == squeeze(text)
                                   and w["checked"] != before for w in rig.widgets()),
                       "check box %r toggled by a tap at %+d,%+d from its indicator" % (text, dx, dy), 10)
            return attempt
        except Failure:
            # On a loaded machine a touch may meet a box the page had just
            # laid out anew, which the press guard drops: a person taps
            # again.  Twice untoggled, the box fails.
            if attempt:
                raise


def finger_targets(rig, shot, pick, problems, label):
    """The settled page's widgets that pick chooses, after a screenshot;
    each one smaller than a finger's 40 x 40 or outside the dialog is a
    problem."""
    d = settings_dialog(rig)
    time.sleep(0.8)
    targets = pick(rig)
    rig.shot(shot)
    for t in targets:
        where = "%s at %d,%d %dx%d" % (label(t), t["x"], t["y"], t["w"], t["h"])
        if t["w"] < 40 or t["h"] < 40:
            problems.append(where + ": smaller than 40x40")
        if not (d["x"] <= t["x"] and t["x"] + t["w"] <= d["x"] + d["w"] and d["y"] <= t["y"]
                and t["y"] + t["h"] <= d["y"] + d["h"]):
            problems.append(where + ": outside the dialog")
    return targets


def boxes_on_page(rig, page, problems):
    boxes = finger_targets(rig, "checkboxes_%s" % page, dialog_boxes, problems,
                           lambda b: "%s %r" % (page, b["text"]))
    again = 0
    for b in boxes:
        # Off the indicator towards the upper left, then towards the lower
        # right: twice toggled, the box is as it was.
        again += tap_box_at(rig, b["text"], -14, -14)
        again += tap_box_at(rig, b["text"], 14, 14)
    if again:
        print("%s: %d taps given again" % (page, again))
    return len(boxes)


def visit_settings_pages(rig, on_page, problems, with_network):
    """Opens the advanced page, shows the factory fields (the camera and I/O
    pages' factory fields show with them), calls on_page(rig, name,
    problems) there and on the common, camera, I/O (and network) pages, and
    closes the dialog unsaved; returns what on_page returned, by page."""
    counts = {}
    advanced_page(rig)
    factory = rig.find_widget("Display factory param", cls="CheckBox", message_id=MSG_DISPLAY_FACTORY,
                              inside="WizardParaWidget")
    if not factory["checked"]:
        tap_box_at(rig, factory["text"], 0, 0)
    counts["advanced"] = on_page(rig, "advanced", problems)
    pages = [("common", MSG_COMMON), ("camera", MSG_CAMERA_PARAM), ("io", MSG_IO)]
    if with_network:
        pages.append(("network", MSG_NETWORK))
    for page, message in pages:
        rig.tap(settings_page_button(rig, message))
        counts[page] = on_page(rig, page, problems)
    close_settings_unsaved(rig)
    return counts


def checkboxes_at(args, size):
    rig = Rig(args.build, args.source, size=size, lang=args.lang, shots=args.shots, display=args.display,
              name="checkboxes")
    try:
        problems = []
        counts = visit_settings_pages(rig, boxes_on_page, problems, with_network=True)
        check(counts["advanced"] >= 20 and counts["camera"] >= 10 and counts["io"] >= 10,
              "%s: too few boxes shown: %r" % (size, counts))
        check(not problems, "%s: %s" % (size, " | ".join(problems[:8])))
        print("%s lang %d: boxes tapped %r" % (size, rig.lang, counts))
    finally:
        rig.close()


def case_checkboxes(args):
    # The suite taps at 1024x600, where the boxes are tightest (some ten
    # minutes on a loaded machine); settings_tst_settingslayout measures them
    # at every size, and --size 1280x800 taps them there.
    checkboxes_at(args, args.size or "1024x600")


# ---------------------------------------------------------------- step buttons

def number_targets(rig):
    """The dialog's shown step buttons and value fields."""
    return [w for w in rig.widgets() if "WizardParaWidget" in w["path"].split("/")
            and "EditBox" in w["path"].split("/") and w["cls"] in ("ColorButton", "EditParam")]


def step_changes_value(rig, targets):
    """Taps the first row's smallest step up (down where the value is at
    its top), back, and both again; None when the field showed each change
    and the same value after each pair, else what went wrong.  (A field's
    unit stands at its right edge until its value first changes, then
    beside the number: the shown field is compared from the first tap on.)"""
    row_y = min(t["y"] for t in targets)
    row = sorted((t for t in targets if t["y"] == row_y), key=lambda t: t["x"])
    field = next(t for t in row if t["cls"] == "EditParam")
    steps = [t for t in row if t["cls"] == "ColorButton"]
    # The row's buttons in order: -big, -small, (field), +small, +big.
    for there, back in ((steps[2], steps[1]), (steps[1], steps[2])):
        def shown():
            return rig.pixels(field["x"], field["y"], field["w"], field["h"])

        def tap(w):
            rig.tap(w)
            time.sleep(0.5)
            return shown()

        before = shown()
        moved = tap(there)
        if moved == before:
            continue
        went_back = tap(back)
        if went_back == moved:
            return "row at y %d: %r did not change the value back" % (row_y, back["text"])
        if tap(there) != moved or tap(back) != went_back:
            return "row at y %d: %r and %r do not step between the same two values" % (
                row_y, there["text"], back["text"])
        return None
    return "row at y %d: neither %r nor %r changed the value shown" % (row_y, steps[2]["text"], steps[1]["text"])


def steps_on_page(rig, page, problems):
    targets = finger_targets(rig, "steps_%s" % page, number_targets, problems,
                             lambda t: "%s %s %r" % (page, t["cls"], t["text"]))
    for t in targets:
        if not t["front"]:
            problems.append("%s %s %r: a tap at its centre meets another widget" % (page, t["cls"], t["text"]))
    if targets:
        fault = step_changes_value(rig, targets)
        if fault:
            problems.append("%s: %s" % (page, fault))
    return len(targets)


def case_steps(args):
    size = args.size or "1024x600"
    rig = Rig(args.build, args.source, size=size, lang=args.lang, shots=args.shots, display=args.display,
              name="steps")
    try:
        problems = []
        # The network page has no number rows.
        counts = visit_settings_pages(rig, steps_on_page, problems, with_network=False)
        # Five targets a row: eight advanced rows, five common, six camera, six I/O.
        check(counts["advanced"] >= 40 and counts["common"] >= 25 and counts["camera"] >= 30 and counts["io"] >= 30,
              "%s: too few number rows shown: %r" % (size, counts))
        check(not problems, "%s: %s" % (size, " | ".join(problems[:8])))
        print("%s lang %d: step buttons and fields measured %r" % (size, rig.lang, counts))
    finally:
        rig.close()


if __name__ == "__main__":
    sys.exit(run_cases([("passwords", case_passwords), ("alarm", case_alarm), ("language", case_language),
                        ("endset", case_endset), ("dialog", case_dialog), ("languages", case_languages),
                        ("display", case_display), ("touch", case_touch), ("checkboxes", case_checkboxes),
                        ("steps", case_steps)],
                       sys.argv[1:]))
