// The start-up repair of the picture numbering: the plan over tables of
// names, and one run on disk.
#include "picturenumbering.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using Folders = QList<QPair<QString, QStringList>>;
// Registers the list of (folder, file names) pairs with Qt's meta-type system, which
// QTest::addColumn<Folders> and QFETCH need to carry it as a data column.
Q_DECLARE_METATYPE(Folders)

namespace {
// "folder:from>to" per rename, in the plan's order.
QStringList Describe(const NumberingPlan& plan)
{
    QStringList out;
    for (const PictureRename& r : plan.renames)
        out << QStringLiteral("%1:%2>%3").arg(r.folder, r.from, r.to);
    return out;
}
}

class TestPictureNumbering : public QObject {
    Q_OBJECT
private slots:
    // In the expected renames, names go in descending name order within each folder and folders in
    // the given order, with numbers counting down from 99999 across all of them. The final serial
    // is the larger of the start and the largest serial prefix, plus 100: row three gives 250000 +
    // 100 = 250100, and row four gives 100000 + 100 because 99999 and 500 lie below the start.
    void plan_data()
    {
        QTest::addColumn<Folders>("folders");
        QTest::addColumn<qint64>("serialStart");
        QTest::addColumn<QStringList>("renames");
        QTest::addColumn<qint64>("serial");

        QTest::newRow("two time-stamped pictures: the later one first")
            << Folders{{"a", {"2024-03-01_08.00.00.000.jpg", "2024-03-01_09.30.00.000.jpg"}}} << qint64(100000)
            << QStringList{"a:2024-03-01_09.30.00.000.jpg>99999_2024-03-01_09.30.00.000.jpg",
                           "a:2024-03-01_08.00.00.000.jpg>99998_2024-03-01_08.00.00.000.jpg"}
            << qint64(100100);
        QTest::newRow("numbering runs on over the folders")
            << Folders{{"a", {"2024-03-01_08.00.00.000.jpg"}},
                       {"b", {}},
                       {"c", {"2023-01-01_00.00.00.000.jpg", "2025-01-01_00.00.00.000.jpg"}}}
            << qint64(100000)
            << QStringList{"a:2024-03-01_08.00.00.000.jpg>99999_2024-03-01_08.00.00.000.jpg",
                           "c:2025-01-01_00.00.00.000.jpg>99998_2025-01-01_00.00.00.000.jpg",
                           "c:2023-01-01_00.00.00.000.jpg>99997_2023-01-01_00.00.00.000.jpg"}
            << qint64(100100);
        QTest::newRow("serial-prefixed names raise the serial to the largest + 100")
            << Folders{{"a", {"100005_2024-03-01_08.00.00.000.jpg", "250000_2024-03-01_09.00.00.000.jpg"}},
                       {"b", {"170000_2024-03-02_08.00.00.000.jpg"}}}
            << qint64(100000) << QStringList{} << qint64(250100);
        QTest::newRow("numbers below the start leave it")
            << Folders{{"a", {"99999_2024-03-01_08.00.00.000.jpg", "500_2024-03-01_09.00.00.000.jpg"}}}
            << qint64(100000) << QStringList{} << qint64(100100);
        // With start 0, only 123_a_b.jpg counts as serial-prefixed, which gives 123 + 100 = 223.
        // x_y.jpg, old.jpg and the name whose first part is 12 are renamed, in descending name
        // order.
        QTest::newRow("fewer than three parts or a short first part are legacy")
            << Folders{{"a", {"12_2024-03-01_08.00.00.000.jpg", "old.jpg", "x_y.jpg", "123_a_b.jpg"}}}
            << qint64(0)
            << QStringList{"a:x_y.jpg>99999_x_y.jpg", "a:old.jpg>99998_old.jpg",
                           "a:12_2024-03-01_08.00.00.000.jpg>99997_12_2024-03-01_08.00.00.000.jpg"}
            << qint64(223);
        // abc_... has three parts and a long first part, so it is not renamed. Its first part of
        // letters gives no number, and the serial stays at 100000 + 100.
        QTest::newRow("a prefixed name with a first part of letters raises nothing")
            << Folders{{"a", {"abc_2024-03-01_08.00.00.000.jpg"}}} << qint64(100000) << QStringList{}
            << qint64(100100);
    }
    void plan()
    {
        QFETCH(Folders, folders);
        QFETCH(qint64, serialStart);
        QFETCH(QStringList, renames);
        QFETCH(qint64, serial);
        const NumberingPlan p = PlanPictureNumbering(folders, serialStart);
        QCOMPARE(Describe(p), renames);
        QCOMPARE(p.serial, serial);
    }

    // 99999 down to 100 are 99900 numbers; the pictures after them all get 100.
    void numbersNeverGoBelow100()
    {
        QStringList names;
        // Zero-padding to six digits makes name order equal numeric order, so the descending order
        // starts at t099904 and ends at t000000.
        for (int i = 0; i < 99905; ++i)
            names << QStringLiteral("t%1.jpg").arg(i, 6, 10, QLatin1Char('0'));
        const NumberingPlan p = PlanPictureNumbering({{"a", names}, {"b", {"late.jpg"}}}, 100000);
        // The 99905 names in folder a plus late.jpg in b give 99906 renames. Index 99899 is the
        // 99900th rename and is numbered 99999 - 99899 = 100. Every rename after it, down to
        // t000000 and late.jpg, also gets 100.
        QCOMPARE(p.renames.size(), 99906);
        QCOMPARE(p.renames.first().to, QStringLiteral("99999_t099904.jpg"));
        QCOMPARE(p.renames.at(99899).to, QStringLiteral("100_t000005.jpg"));
        QCOMPARE(p.renames.at(99904).to, QStringLiteral("100_t000000.jpg"));
        QCOMPARE(p.renames.last().to, QStringLiteral("100_late.jpg"));
        QCOMPARE(p.serial, qint64(100100));
    }

    void onDisk()
    {
        TestEnv env;
        env.writeFile("alarmimage/camera1/detect1/NG/2024-03-01_08.00.00.000.jpg", "early");
        env.writeFile("alarmimage/camera1/detect1/NG/2024-03-01_09.00.00.000.jpg", "late");
        env.writeFile("alarmimage/camera1/detect1/NG/notes.txt", "not a picture");
        env.writeFile("alarmimage/camera1/detect1/OK/120000_2024-03-01_10.00.00.000.jpg", "new");
        // The folders are given with a leading ./ and doubled separators, and one of them does not
        // exist; the run still reaches the NG and OK pictures and passes over the missing folder.
        const QString ng = "./alarmimage//camera1//detect1//NG";
        const QString ok = "./alarmimage//camera1//detect1//OK";
        const QString missing = "./alarmimage//camera1//detect2//NG";

        // 120100 is the OK folder's serial prefix 120000 + 100, which lies above the start. In NG
        // the later picture gets 99999 and the earlier one 99998, while notes.txt keeps its name.
        QCOMPARE(RenumberPictures({ng, missing, ok}, 100000), qint64(120100));
        QCOMPARE(QDir(env.path("alarmimage/camera1/detect1/NG")).entryList(QDir::Files, QDir::Name),
                 QStringList({"99998_2024-03-01_08.00.00.000.jpg", "99999_2024-03-01_09.00.00.000.jpg",
                              "notes.txt"}));
        // Reading the content back shows that the content moved with the new name.
        QCOMPARE(env.readFile("alarmimage/camera1/detect1/NG/99999_2024-03-01_09.00.00.000.jpg"), QByteArray("late"));
        QCOMPARE(QDir(env.path("alarmimage/camera1/detect1/OK")).entryList(QDir::Files),
                 QStringList({"120000_2024-03-01_10.00.00.000.jpg"}));

        // A second start finds nothing left to rename.
        QCOMPARE(RenumberPictures({ng, missing, ok}, 100000), qint64(120100));
        // Only .jpg names are listed. The renamed files now carry five-digit prefixes, so a second
        // run does not rename them again.
        QCOMPARE(QDir(env.path("alarmimage/camera1/detect1/NG")).entryList({"*.jpg"}, QDir::Files, QDir::Name),
                 QStringList({"99998_2024-03-01_08.00.00.000.jpg", "99999_2024-03-01_09.00.00.000.jpg"}));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestPictureNumbering)
#include "tst_picturenumbering.moc"
