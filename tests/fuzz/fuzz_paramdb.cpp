// PARAM.db as bytes: taken into an in-memory database (no file, no fsync,
// thousands of inputs a second), checked as the opener checks a file, the
// parameters and the areas of two cameras loaded, then saved.  Nothing may
// crash, and a save that reports success leaves a database whose every page
// reads.
#include "testgeometry.h"
#include "cammersingleton.h"
#include "geometry.h"
#include "testenv.h"
#include "wizardpara.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <glog/logging.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
struct World {
    World()
    {
        static int argc = 1;
        static char name[] = "fuzz_paramdb";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            app = std::make_unique<QCoreApplication>(argc, argv);
        FLAGS_minloglevel = 3;
        // A damaged input makes every load complain; the words cost more
        // than the loads.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        env = std::make_unique<TestEnv>();
        env->defaultAnswer = 1;
        setTestGeometry(320, 240, 2.5);
    }
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<TestEnv> env;
};

bool everyPageReads(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    return q.exec("pragma quick_check") && q.next() && q.value(0).toString() == "ok";
}

// The connection on a fresh in-memory database holding bytes (none: empty).
QSqlDatabase inMemory(const QString& connection, const uint8_t* data, size_t size)
{
    QSqlDatabase db = QSqlDatabase::contains(connection)
        ? QSqlDatabase::database(connection, false)
        : QSqlDatabase::addDatabase("QSQLITE", connection);
    db.close();
    db.setDatabaseName(":memory:");
    if (!db.open())
        std::abort();
    if (size == 0)
        return db;
    const QVariant handle = db.driver()->handle();
    sqlite3* sqlite = handle.isValid() ? *static_cast<sqlite3* const*>(handle.constData()) : nullptr;
    auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(size));
    if (!sqlite || !copy)
        std::abort();
    std::memcpy(copy, data, size);
    // SQLite owns the copy from here, also when the call fails.
    sqlite3_deserialize(sqlite, "main", copy, sqlite3_int64(size), sqlite3_int64(size),
                        SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
    return db;
}
}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    QSqlDatabase param = inMemory("dbIn", data, size);
    QSqlDatabase serial = inMemory("dbT", nullptr, 0);
    // The opener keeps a database whose pages do not all read away from
    // the loads (it is set aside): so does this.
    const bool opened = everyPageReads(param);
    if (!opened)
        param.close();

    int left = 0;
    auto para = std::make_unique<WizardPara>();
    para->LoadDatafromFile(param, serial, left);
    const bool paramSaved = para->SaveDatatoFile(param).ok;
    if (paramSaved && !(opened && everyPageReads(param)))
        std::abort();

    for (int camera : {0, 1}) {
        auto areas = std::make_unique<CammerSingleton>(camera);
        AreaMaskArray masks;
        areas->LoadDatafromFile(param, &masks, [](int) {});
        const bool areasSaved = areas->SaveDatatoFile(param, false);
        if (areasSaved && !(opened && everyPageReads(param)))
            std::abort();
    }
    param.close();
    serial.close();
    return 0;
}
