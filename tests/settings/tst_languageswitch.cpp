// A language switch that the reboot does not end (the dry run off the panel,
// a reboot that fails): the window built through the settings factory, the
// language chosen on the settings dialog's combo, and afterwards no text of
// any window (side bar, area page, settings dialog and its painted
// captions, help page, boxes, keypads) left in the old language; the texts
// composed of messages or chosen by state follow too.
#include "commonpage.h"
#include "checkbox.h"
#include "colorbutton.h"
#include "combobox.h"
#include "drawroiwidget.h"
#include "editcavitywidget.h"
#include "globalsguard.h"
#include "helpwidget.h"
#include "indexbutton.h"
#include "ionames.h"
#include "languageswitch.h"
#include "messages.h"
#include "mojuwizard.h"
#include "mojuwizardsettingshost.h"
#include "relaylink.h"
#include "screenstates.h"
#include "settingslayout.h"
#include "testenv.h"
#include "textwrap.h"
#include "windowtest.h"
#include "widgetchangecamera.h"
#include "wizardpara.h"
#include "wizardparawidget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QtTest>

#include <map>
#include <memory>
#include <vector>

using namespace windowtest;

namespace {

// Every text a window shows in a widget of its own: labels, button and box
// captions, combo entries; named by the widget's class for the report.
QList<std::pair<QString, QString>> shownTexts()
{
    QList<std::pair<QString, QString>> out;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        QList<QWidget*> all = top->findChildren<QWidget*>();
        all.prepend(top);
        for (QWidget* w : all) {
            if (w->property(kFixedTexts).toBool() || (w->parentWidget() && w->parentWidget()->property(kFixedTexts).toBool()))
                continue;
            const QString cls = QString::fromLatin1(w->metaObject()->className());
            if (auto* b = qobject_cast<QAbstractButton*>(w))
                out.push_back({cls, b->text()});
            else if (auto* l = qobject_cast<QLabel*>(w))
                out.push_back({cls, l->text()});
            else if (auto* c = qobject_cast<QComboBox*>(w))
                for (int i = 0; i < c->count(); ++i)
                    out.push_back({cls, c->itemText(i)});
        }
    }
    return out;
}

// The texts that are a message of language `from` and of no message of
// language `to`, or a machine-signal name of the I/O names in `from` that
// is none in `to`: left behind by the switch.
QStringList staleTexts(const QList<std::pair<QString, QString>>& shown, int from, int to)
{
    std::map<QString, bool> oldTexts, newTexts;
    for (int id = 0; id < kMessageIds; ++id) {
        // A message without a text in `to` shows the Simplified one there too.
        if (!Msg(id, from).isEmpty() && !Msg(id, to).isEmpty() && Msg(id, from) != Msg(id, to))
            oldTexts[Msg(id, from)] = true;
        if (!Msg(id, to).isEmpty())
            newTexts[Msg(id, to)] = true;
    }
    const auto names = [&](const char* const* table, int count) {
        for (int i = 0; i < count; ++i) {
            const QString was = QString::fromUtf8(table[3 * i + from]);
            const QString now = QString::fromUtf8(table[3 * i + to]);
            if (was != now)
                oldTexts[was] = true;
            newTexts[now] = true;
        }
    };
    names(gInName, kInNames);
    names(gOutName, kOutNames);
    QStringList stale;
    for (const auto& [cls, text] : shown) {
        // A caption broken into lines for a narrow column: its one-line
        // text, the breaks read as spaces or as nothing.
        QString spaced = text, joined = text;
        spaced.replace(QLatin1Char('\n'), QLatin1Char(' '));
        joined.remove(QLatin1Char('\n'));
        for (const QString& line : {text, spaced, joined})
            if (oldTexts.count(line) && !newTexts.count(line)) {
                stale << cls + QLatin1String(": ") + text;
                break;
            }
    }
    return stale;
}

}   // namespace

class TestLanguageSwitch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        CreateSharedLocks();
        FillMessageTable();
    }
    void cleanup()
    {
        setSettingsPageFactory({});
        closeWindow();
        gLan = LanEnglish;
    }

    void everyTextFollows_data();
    void everyTextFollows();
    void sweepTurnsWholeMessagesOnly();
    void wrappedCaptionsFollow_data();
    void wrappedCaptionsFollow();
};

void TestLanguageSwitch::everyTextFollows_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("Simplified to English") << 0 << 1;
    QTest::newRow("English to Simplified") << 1 << 0;
    QTest::newRow("Simplified to Traditional") << 0 << 2;
    QTest::newRow("English to Traditional") << 1 << 2;
    QTest::newRow("Traditional to English") << 2 << 1;
}

void TestLanguageSwitch::everyTextFollows()
{
    QFETCH(int, from);
    QFETCH(int, to);
    TestEnv env;
    RecordingRelayLink relay;
    GlobalsGuard globals;
    WindowCloser closer;
    gpNet = &relay;
    gLan = from;
    keepLogsInside(env);
    writeFloor(env);
    writeParams(env, [](WizardPara& p) {
        p.passwordEnabled = 0;
        p.statisticsEnabled = 1;
        p.skipDetectEnabled = 1;
        p.showCaptureModeButton = 1;
        p.showManualSnapshot = 1;
    });
    loadBus(2, "LS");
    setSettingsPageFactory(MakeSettingsDialog);
    auto* w = new MoJuWizard;
    w->show();
    QCOMPARE(gLan, from);
    auto* dialog = dynamic_cast<WizardParaWidget*>(w->settingsPage->pageWidget());
    QVERIFY(dialog);
    env.modalAnswers = {1};
    env.modalAnswersUsed = 0;
    w->SlotStartStop();   // detection stopped: the bar says "start"
    QCOMPARE(w->runState, int(RunStateStopped));
    env.modalRequests.clear();
    env.modalAnswers = {1, 1, 1, 1};
    env.modalAnswersUsed = 0;
    w->settingsPage->showPage();
    dialog->page<CommonPage>()->languageCombo->setCurrentIndex(to);   // the operator's choice, answered Yes

    QCOMPARE(gLan, to);
    QVERIFY(env.runner->lines().contains(QStringLiteral("reboot")));   // asked for, not done
    const QStringList stale = staleTexts(shownTexts(), from, to);
    QVERIFY2(stale.isEmpty(), qPrintable(stale.join(QLatin1String(" | "))));

    // Composed or chosen by state: the sweep cannot know them.
    IndexButton* bar = w->sideBar;
    QCOMPARE(bar->startStopButton->text(), Msg(136, to));
    QCOMPARE(bar->skipButton->text(), Msg(573, to));
    QCOMPARE(bar->areaButton->text(), Msg(130, to));
    QCOMPARE(w->areaPage->detectCombo->itemText(0), Msg(46, to).arg(Msg(263, to)));
    QCOMPARE(w->areaPage->cameraCombo->itemText(1), Msg(43, to).arg(2));
    QCOMPARE(dialog->pageButtons[0]->text(), paramfields::CaptionText(267, to));
    auto* help = static_cast<HelpWidget*>(w->helpPage);
    QCOMPARE(help->lastButton->text(), Msg(339, to));
    QCOMPARE(help->returnButton->text(), Msg(58, to));
    for (const PaintedText& t : dialog->texts())
        QVERIFY2(staleTexts({{QStringLiteral("painted"), t.text}}, from, to).isEmpty(), qPrintable(t.text));
    // The strip's lamp labels, messages while no name.txt names them.
    QCOMPARE(gaName[0], Msg(301, to));
    for (int i = 0; i < 8; ++i)
        QVERIFY2(staleTexts({{QStringLiteral("strip"), gaName[i]}}, from, to).isEmpty(), qPrintable(gaName[i]));
    // The side dialogs' entries composed of messages.
    auto* cavity = qobject_cast<EditCavitywidget*>(w->cavityDialog);
    QVERIFY(cavity);
    QCOMPARE(cavity->cameraBox->itemText(1), Msg(595, to).arg(2));
    auto* renumber = qobject_cast<WidgetChangeCamera*>(w->cameraNumberDialog);
    QVERIFY(renumber);
    QCOMPARE(renumber->slotBox[0]->itemText(1), Msg(394, to).arg(2));
    // The I/O-name dialog's slot labels are the Chinese or the English ones.
    auto* names = w->ioNameDialog ? w->ioNameDialog->findChild<QLabel*>() : nullptr;
    QVERIFY(names);
    QCOMPARE(names->text(), CustomInputLabel(0));
    // The choice on the language combo stays, in the languages' own names.
    QCOMPARE(dialog->page<CommonPage>()->languageCombo->currentIndex(), to);
    QCOMPARE(dialog->page<CommonPage>()->languageCombo->itemText(from), Msg(317, from));
}

void TestLanguageSwitch::sweepTurnsWholeMessagesOnly()
{
    const QString stop = Msg(127, LanSimplifiedChinese);
    QCOMPARE(RetranslatedText(stop, LanSimplifiedChinese, LanEnglish), Msg(127, LanEnglish));
    QCOMPARE(RetranslatedText(stop + QLatin1Char('1'), LanSimplifiedChinese, LanEnglish), stop + QLatin1Char('1'));
    QCOMPARE(RetranslatedText(QStringLiteral("192.168.1.10"), LanSimplifiedChinese, LanEnglish),
             QStringLiteral("192.168.1.10"));
    QCOMPARE(RetranslatedText(QString(), LanSimplifiedChinese, LanEnglish), QString());

    // A button labelled by id renews itself; one given a text since keeps it.
    gLan = LanSimplifiedChinese;
    QWidget top;
    ColorButton byId(127, &top);
    ColorButton retexted(127, &top);
    retexted.setText(QStringLiteral("12 / 40"));
    ComboBox fixed(&top);
    fixed.addItem(Msg(127));
    fixed.setProperty(kFixedTexts, true);
    QLabel label(Msg(130), &top);
    gLan = LanEnglish;
    AnnounceLanguageChange(LanSimplifiedChinese);
    QCOMPARE(byId.text(), Msg(127, LanEnglish));
    QCOMPARE(retexted.text(), QStringLiteral("12 / 40"));
    QCOMPARE(fixed.itemText(0), Msg(127, LanSimplifiedChinese));
    QCOMPARE(label.text(), Msg(130, LanEnglish));
}

void TestLanguageSwitch::wrappedCaptionsFollow_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("English to Traditional") << 1 << 2;
    QTest::newRow("Simplified to English") << 0 << 1;
    QTest::newRow("English to Simplified") << 1 << 0;
}

// The settings columns of the small screen break long check box captions
// into lines: such a caption follows the switch and is broken again, in the
// new language, at its column's width.
void TestLanguageSwitch::wrappedCaptionsFollow()
{
    QFETCH(int, from);
    QFETCH(int, to);
    gLan = from;
    QWidget top;
    const int width = 40;
    std::vector<std::unique_ptr<CheckBox>> boxes;
    const QList<int> ids = {170, 175, 176, 177};
    for (int id : ids) {
        boxes.push_back(std::make_unique<CheckBox>(&top, Msg(id)));
        SetWrappedText(boxes.back().get(), Msg(id), width);
    }
    QVERIFY(boxes.front()->text().contains(QLatin1Char('\n')));   // the case at hand
    gLan = to;
    AnnounceLanguageChange(from);
    for (int i = 0; i < ids.size(); ++i) {
        CheckBox& box = *boxes[size_t(i)];
        QCOMPARE(box.text(), WrapText(Msg(ids[i], to), box.font(), width));
        const int lines = int(box.text().count(QLatin1Char('\n'))) + 1;
        QCOMPARE(box.minimumHeight(), lines * QFontMetrics(box.font()).height());
    }
    QVERIFY(staleTexts(shownTexts(), from, to).isEmpty());
}

QTEST_MAIN(TestLanguageSwitch)
#include "tst_languageswitch.moc"
