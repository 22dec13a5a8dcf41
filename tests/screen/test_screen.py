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
"""
import os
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
        rig.tap(side_bar_button(rig))
        combo = rig.find_widget("the language combo", cls="ComboBox", inside="WizardParaWidget",
                                text=rig.messages[MSG_LANGUAGE_NAME][from_lang])
        rig.tap(combo)
        # The open list shows the three languages in table order, one row each.
        entries = rig.find(lambda w: w["cls"] == "QListView" and w["front"] and w["h"] >= 3, "the language list")
        row = entries["h"] / 3.0
        rig.tap_at(entries["x"] + entries["w"] // 2, int(entries["y"] + row * (to_lang + 0.5)))
        rig.find_widget("question 318", message_id=MSG_SWITCH_LANGUAGE, cls="ChooseBox", window="ChooseBox")
        rig.shot("language_question")
        answer_box(rig, "ChooseBox", MSG_YES)
        # Confirm closes the dialog; the reboot was only logged.
        rig.absent("the settings dialog", cls="WizardParaWidget")
        check(rig.monitor.poll() is None, "the monitor ended after the language switch")

        rig.lang = to_lang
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


if __name__ == "__main__":
    sys.exit(run_cases([("passwords", case_passwords), ("alarm", case_alarm), ("language", case_language)],
                       sys.argv[1:]))
