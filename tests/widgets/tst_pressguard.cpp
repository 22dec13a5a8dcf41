// The press guard: a press on a control that appeared, moved or came to the
// front just before it is dropped with the rest of its touch; the same press
// a moment later, or on a control that stood still, goes through.
#include "pressguard.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// A window with two buttons on the same place: `under`, shown, and `over`,
// hidden until the case brings it.
struct Stage {
    QWidget window;
    QPushButton* under = new QPushButton(QStringLiteral("under"), &window);
    QPushButton* over = new QPushButton(QStringLiteral("over"), &window);
    QPushButton* aside = new QPushButton(QStringLiteral("aside"), &window);

    Stage()
    {
        window.resize(300, 200);
        under->setGeometry(10, 10, 100, 60);
        over->setGeometry(10, 10, 100, 60);
        aside->setGeometry(150, 10, 100, 60);
        over->hide();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
};

}   // namespace

class TestPressGuard : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void changeThenPress_data();
    void changeThenPress();
    void droppedTouchLeavesNoHalf();
    void tableForgetsOldChanges();

private:
    qint64 now_ = 1000;
    std::unique_ptr<PressGuard> guard_;
};

void TestPressGuard::init()
{
    now_ = 1000;
    guard_ = std::make_unique<PressGuard>([this] { return now_; });
    qApp->installEventFilter(guard_.get());
}

void TestPressGuard::cleanup()
{
    guard_.reset();
}

void TestPressGuard::changeThenPress_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("afterMs");
    QTest::addColumn<bool>("clicked");
    // A control that takes the place of another as the finger lands.
    QTest::newRow("shown, pressed at once") << "show" << 0 << false;
    QTest::newRow("shown, pressed 100 ms later") << "show" << 100 << false;
    QTest::newRow("shown, pressed at the settle time") << "show" << PressGuard::kSettleMs << true;
    QTest::newRow("shown, pressed a second later") << "show" << 1000 << true;
    QTest::newRow("moved under the finger") << "move" << 50 << false;
    QTest::newRow("raised over the other") << "raise" << 50 << false;
    QTest::newRow("its window just shown") << "window" << 50 << false;
    // A change elsewhere leaves the control alone.
    QTest::newRow("another control shown") << "aside" << 0 << true;
}

void TestPressGuard::changeThenPress()
{
    QFETCH(QString, change);
    QFETCH(int, afterMs);
    QFETCH(bool, clicked);
    Stage s;
    QPushButton* target = s.over;
    now_ += 5000;   // the window's own showing is long past
    if (change == QLatin1String("show")) {
        s.under->hide();
        s.over->show();
    } else if (change == QLatin1String("move")) {
        s.over->show();
        s.under->hide();
        now_ += 5000;
        s.over->move(12, 12);
    } else if (change == QLatin1String("raise")) {
        s.over->show();
        s.over->stackUnder(s.under);
        now_ += 5000;
        target = s.under;
        s.over->raise();
        target = s.over;
    } else if (change == QLatin1String("window")) {
        s.over->show();
        s.under->hide();
        s.window.hide();
        now_ += 5000;
        s.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s.window));
    } else if (change == QLatin1String("aside")) {
        s.over->show();
        s.under->hide();
        now_ += 5000;
        s.aside->hide();
        s.aside->show();
    }
    QCOMPARE(QApplication::widgetAt(s.window.mapToGlobal(QPoint(50, 40))), target);
    QSignalSpy spy(target, &QPushButton::clicked);
    now_ += afterMs;
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(40, 30));
    QCOMPARE(spy.count(), clicked ? 1 : 0);
    // Whatever happened to that touch, the next one a moment later counts.
    now_ += PressGuard::kSettleMs;
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(40, 30));
    QCOMPARE(spy.count(), clicked ? 2 : 1);
}

// The release of a dropped press is dropped too: the button never stays
// down and never clicks, and a field never gets half a touch.
void TestPressGuard::droppedTouchLeavesNoHalf()
{
    Stage s;
    now_ += 5000;
    s.under->hide();
    s.over->show();
    QSignalSpy pressed(s.over, &QPushButton::pressed);
    QSignalSpy released(s.over, &QPushButton::released);
    QTest::mousePress(s.over, Qt::LeftButton, {}, QPoint(40, 30));
    QVERIFY(!s.over->isDown());
    now_ += 1000;   // the finger rests long, then lifts
    QTest::mouseRelease(s.over, Qt::LeftButton, {}, QPoint(40, 30));
    QCOMPARE(pressed.count(), 0);
    QCOMPARE(released.count(), 0);
    QVERIFY(!s.over->isDown());
}

// Hundreds of changes long ago do not make a control look new, and the
// table does not grow with them.
void TestPressGuard::tableForgetsOldChanges()
{
    Stage s;
    for (int i = 0; i < 600; ++i) {
        s.aside->move(150 + i % 7, 10);
        now_ += 1;
    }
    now_ += 5000;
    QVERIFY(!guard_->justChanged(s.aside));
    QVERIFY(!guard_->justChanged(s.under));
    s.aside->move(160, 20);
    QVERIFY(guard_->justChanged(s.aside));
    QVERIFY(!guard_->justChanged(s.under));
}

QTEST_MAIN(TestPressGuard)
#include "tst_pressguard.moc"
