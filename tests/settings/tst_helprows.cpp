// Every button and list the operator meets on the main screen has a help
// row: the side bar, the area page with its alarm column, the area editor's
// row below a selected area and the zoom column are walked in a real main
// window, in each language, and each control must be found, by what it
// shows, among the help rows of that language.  A control added later
// without a row fails here.
#include "areapanel.h"
#include "cammerwidget.h"
#include "checkbox.h"
#include "colorbutton.h"
#include "combobox.h"
#include "drawroiwidget.h"
#include "globals.h"
#include "globalsguard.h"
#include "helppages.h"
#include "imagemaker.h"
#include "indexbutton.h"
#include "messages.h"
#include "mojuwizard.h"
#include "pixmaps.h"
#include "screenstates.h"
#include "slider.h"
#include "testenv.h"
#include "windowtest.h"
#include "wizardpara.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QRegularExpression>
#include <QtTest>

#include <map>

using namespace windowtest;

namespace {

using helppages::Look;

// One control as the operator sees it: the kind of row that explains it
// and every text it shows (a list: its entries), or its picture.
struct Control {
    QString where;
    Look look = Look::Button;
    QStringList texts;
    QImage picture;
};

// A caption of a row matches a text the program shows: "%1" stands for a
// number, spaces at the ends do not count.
bool captionMatches(const QString& caption, const QString& text)
{
    const QStringList parts = caption.trimmed().split(QLatin1String("%1"));
    QStringList escaped;
    for (const QString& part : parts)
        escaped << QRegularExpression::escape(part);
    const QRegularExpression pattern(QRegularExpression::anchoredPattern(escaped.join(QLatin1String("\\d+"))));
    return pattern.match(text.trimmed()).hasMatch();
}

QList<helppages::Entry> allRows()
{
    QList<helppages::Entry> rows;
    for (int page = 0; page < helppages::kPages; ++page)
        rows += helppages::PageEntries(page);
    return rows;
}

// Whether a row of the look has a caption for text.
bool rowFor(Look look, const QString& text, int language)
{
    for (const helppages::Entry& row : allRows())
        if (row.look == look)
            for (const QString& caption : helppages::Captions(row, language))
                if (captionMatches(caption, text))
                    return true;
    return false;
}

// What of the control no row explains: a picture none of the picture rows
// shows; a list entry not in the one row that names the list's other
// entries; a caption (of a button or box, in any of its states) no row of
// its look has.
QStringList unexplained(const Control& c, int language)
{
    const QList<helppages::Entry> rows = allRows();
    if (c.look == Look::Picture) {
        for (const helppages::Entry& row : rows)
            for (int k : helppages::Pictures(row))
                if (gpPixmapMove[k] && gpPixmapMove[k]->toImage() == c.picture)
                    return {};
        return {QStringLiteral("its picture")};
    }
    if (c.look == Look::List) {
        for (const helppages::Entry& row : rows) {
            if (row.look != Look::List)
                continue;
            const QStringList captions = helppages::Captions(row, language);
            const bool all = std::all_of(c.texts.cbegin(), c.texts.cend(), [&](const QString& t) {
                return std::any_of(captions.cbegin(), captions.cend(),
                                   [&](const QString& caption) { return captionMatches(caption, t); });
            });
            if (all)
                return {};
        }
        return c.texts;
    }
    QStringList out;
    for (const QString& t : c.texts)
        if (!rowFor(c.look, t, language))
            out << t;
    return out;
}

// The window's main-screen controls, with the further captions each takes
// in states this walk does not reach, as the program makes them.
class ControlWalk {
public:
    explicit ControlWalk(MoJuWizard& w) : window_(w) {}

    QList<Control> controls()
    {
        addVariants();
        QList<Control> out;
        walk(window_.sideBar, QStringLiteral("side bar"), out);
        walk(window_.areaPage, QStringLiteral("area page"), out);
        for (int c = 0; c < kCameraSlots; ++c)
            if (window_.cameraViews[c] && c < numCamera)
                walk(window_.cameraViews[c], QStringLiteral("area editor of camera %1").arg(c + 1), out);
        // The buttons over the camera views (the zoom column).
        for (QAbstractButton* b : window_.findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
            out << describe(b, QStringLiteral("main screen"));
        return out;
    }

private:
    void walk(QWidget* root, const QString& where, QList<Control>& out)
    {
        QVERIFY2(root, qPrintable(where));
        for (QWidget* w : root->findChildren<QWidget*>()) {
            if (insideCompound(w, root))
                continue;   // a slider's -1 / +1, a list's own view
            if (qobject_cast<Slider*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractButton*>(w)
                || qobject_cast<QAbstractItemView*>(w))
                out << describe(w, where);
        }
    }

    // w lies inside a slider or a list below root (their parts are theirs).
    static bool insideCompound(const QWidget* w, const QWidget* root)
    {
        for (const QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
            if (qobject_cast<const Slider*>(p) || qobject_cast<const QComboBox*>(p))
                return true;
        return false;
    }

    Control describe(QWidget* w, const QString& where) const
    {
        Control c;
        c.where = QStringLiteral("%1: %2 %3").arg(where, QString::fromLatin1(w->metaObject()->className()), w->objectName());
        if (auto* slider = qobject_cast<Slider*>(w)) {
            c.look = Look::Slider;
            if (!slider->objectName().isEmpty())
                c.texts << slider->objectName();
        } else if (auto* list = qobject_cast<QComboBox*>(w)) {
            c.look = Look::List;
            for (int i = 0; i < list->count(); ++i)
                c.texts << list->itemText(i);
        } else if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
            c.look = Look::List;
            for (int r = 0; view->model() && r < view->model()->rowCount(); ++r)
                c.texts << view->model()->index(r, 0).data().toString();
        } else if (qobject_cast<QCheckBox*>(w)) {
            c.look = Look::Check;
            c.texts << static_cast<QAbstractButton*>(w)->text();
        } else if (auto* button = qobject_cast<ColorButton*>(w); button && button->pictureOnly) {
            c.look = Look::Picture;
            c.picture = button->picture.toImage();
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            c.texts << b->text();
        }
        const auto more = variants_.find(w);
        if (more != variants_.end())
            c.texts += more->second;
        c.texts.removeAll(QString());
        c.texts.removeDuplicates();
        return c;
    }

    void addVariants()
    {
        IndexButton* bar = window_.sideBar;
        DrawROIWidget* page = window_.areaPage;
        // Captions the cycle and the page set while they run.
        variants_[bar->startStopButton] << Msg(136) << Msg(127);
        variants_[bar->skipButton] << Msg(576);
        variants_[page->drawPolygonButton] << Msg(33);
        variants_[page->previousButton] << Msg(559) << Msg(59);
        variants_[page->nextButton] << Msg(560) << Msg(62);
        // The capture mode's two labels, as the bar sets them.
        WizardPara& live = *gpWPara;
        const int trigger = live.externalTrigger;
        for (int mode : {0, 1}) {
            live.externalTrigger = mode;
            bar->ReSetCaptureMode();
            variants_[bar->captureModeButton] << bar->captureModeButton->text();
        }
        live.externalTrigger = trigger;
        bar->ReSetCaptureMode();
        // The template source with and without the drawing tools.
        const int source = gSource;
        gSource = PictureSourceTemplate;
        for (int tools : {1, 0}) {
            page->areaToolsShown = tools;
            page->SlotChangePage();
            variants_[page->toolSwitchButton] << page->toolSwitchButton->text();
        }
        gSource = source;
        // The detection list of the other machine modes.
        const int mode = live.systemMode;
        for (int other : {int(SystemModeTwoColor), int(SystemModeMultiDetect)}) {
            live.systemMode = other;
            if (other == SystemModeMultiDetect)
                page->ChangeDetectNum(kDetections);
            else {
                QEvent refill(QEvent::LanguageChange);
                QApplication::sendEvent(page, &refill);
            }
            for (int i = 0; i < page->detectCombo->count(); ++i)
                variants_[page->detectCombo] << page->detectCombo->itemText(i);
        }
        live.systemMode = mode;
        QEvent refill(QEvent::LanguageChange);
        QApplication::sendEvent(page, &refill);

        // The editor row's captions by method, shape, part and move mode.
        for (int c = 0; c < kCameraSlots; ++c) {
            CammerWidget* v = window_.cameraViews[c];
            if (!v)
                continue;
            for (int method = 0; method < kAreaFuncCount; ++method)
                for (bool second : {false, true}) {
                    const PanelSliders s = PanelSlidersFor(method, 0, 0, 0, second);
                    variants_[v->funcButton] << Msg(s.funcCaptionId);
                    const std::pair<Slider*, PanelSlider> sliders[] = {
                        {v->minSizeSlider, s.a}, {v->sensibilitySlider, s.b}, {v->maxAreaSlider, s.c}};
                    for (const auto& [slider, row] : sliders)
                        if (row.used)
                            variants_[slider] << Msg(row.captionId);
                }
            ColorButton* const steps[4] = {v->add10Button, v->add1Button, v->sub1Button, v->sub10Button};
            const std::pair<int, int> shapes[] = {{RoiShapeRect, 2}, {RoiShapeCircle, 3}, {RoiShapePolygon, 5}};
            for (const auto& [shape, parts] : shapes)
                for (int part = 0; part < parts; ++part) {
                    variants_[v->adjustPartButton] << AdjustPartCaption(shape, part);
                    const std::array<QString, 4> captions = StepCaptions(shape, part);
                    for (int k = 0; k < 4; ++k)
                        variants_[steps[k]] << captions[static_cast<size_t>(k)];
                }
            for (int m : {MoveModeShowPanel, MoveModeHidePanel, MoveModeAll})
                variants_[v->moveModeButton] << MoveModeCaption(m);
        }
    }

    MoJuWizard& window_;
    std::map<const QWidget*, QStringList> variants_;
};

}   // namespace

class TestHelpRows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        CreateSharedLocks();
        FillMessageTable();
    }
    void cleanup() { closeWindow(); }
    void everyControlHasARow_data();
    void everyControlHasARow();

private:
    GlobalsGuard globals_;   // every global these tests set, put back when they end
};

void TestHelpRows::everyControlHasARow_data()
{
    QTest::addColumn<int>("language");
    QTest::newRow("Simplified Chinese") << int(LanSimplifiedChinese);
    QTest::newRow("English") << int(LanEnglish);
    QTest::newRow("Traditional Chinese") << int(LanTraditionalChinese);
}

void TestHelpRows::everyControlHasARow()
{
    QFETCH(int, language);
    TestEnv env;
    WindowCloser closer;
    keepLogsInside(env);
    writeFloor(env);
    gLan = language;   // stored with the parameters, read by the start-up
    // Every optional control of the screen on: statistics, skip, capture
    // mode, snapshots, the zoom column and the cavity boxes; two cameras
    // (the camera list), eight detections for the snapshot list.
    writeParams(env, [](WizardPara& p) {
        p.passwordEnabled = 0;
        p.stopDetectPassword = 0;
        p.statisticsEnabled = 1;
        p.skipDetectEnabled = 1;
        p.showCaptureModeButton = 1;
        p.showManualSnapshot = 1;
        p.multiDetectCount = 8;
        p.imageAdjustEnabled = 1;
        p.showCavityNumbers = 1;
    });
    loadBus(2, QStringLiteral("HELP"));
    if (QTest::currentTestFailed())
        return;
    MakeInterfaceImages(env.path("images"));
    LoadPixmaps(env.path("images") + QLatin1Char('/'));
    auto* window = new MoJuWizard;
    env.modalRequests.clear();
    QCOMPARE(gLan, language);
    QCOMPARE(numCamera, 2);
    QVERIFY(window->sideBar->statisticsButton);

    ControlWalk walk(*window);
    const QList<Control> controls = walk.controls();
    QVERIFY(controls.size() > 40);
    QStringList missing;
    int pictures = 0, lists = 0, sliders = 0;
    for (const Control& c : controls) {
        pictures += c.look == Look::Picture;
        lists += c.look == Look::List;
        sliders += c.look == Look::Slider;
        if (c.look == Look::Picture ? c.picture.isNull() : c.texts.isEmpty())
            missing << c.where + QStringLiteral(" shows nothing to find it by");
        else if (const QStringList left = unexplained(c, language); !left.isEmpty())
            missing << QStringLiteral("%1 [%2]").arg(c.where, left.join(QLatin1String(" | ")));
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
    // The walk met every kind it must: the zoom column, the lists, the sliders.
    QCOMPARE(pictures, 7);
    QVERIFY(lists >= 4 + 2);   // the snapshot list, the page's three, one per camera
    QCOMPARE(sliders, 3 * 2);
}

QTEST_MAIN(TestHelpRows)
#include "tst_helprows.moc"
