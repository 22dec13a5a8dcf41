// PARAM.db as bytes: taken into an in-memory database (no file, no fsync,
// thousands of inputs a second), checked as the opener checks a file, the
// parameters and the areas of two cameras loaded, then saved.  Nothing may
// crash, and a save that reports success leaves a database whose every page
// reads.
//
// What is not the input is made once: the connections stay open (each input
// replaces the main database of one with sqlite3_deserialize), SN.db gets
// its table and rows from the first load and keeps them, the program
// directory (sysadd.txt) lies in memory when the system has a tmpfs, the
// area sets are copied from new ones kept aside, and the loads of a
// database set aside (most mutated files do not read) run for the first
// such input only.
//
// SQLite takes its memory straight from the C library.  The library is not
// built with the address checks, so they see nothing inside it; but every
// one of the tens of thousands of allocations an input's statements make
// went through the checked allocator and its quarantine, which cost more
// than everything else together.
#include "testgeometry.h"
#include "cammersingleton.h"
#include "geometry.h"
#include "testenv.h"
#include "wizardpara.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <glog/logging.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

namespace {
// SQLite's memory, each block with its size in front (as SQLite's own
// allocator keeps it where the C library cannot tell a block's size).
using Header = sqlite3_int64;
void* sqlMalloc(int n)
{
    auto* p = static_cast<Header*>(__libc_malloc(size_t(n) + sizeof(Header)));
    if (!p)
        return nullptr;
    *p = n;
    return p + 1;
}
void sqlFree(void* p)
{
    if (p)
        __libc_free(static_cast<Header*>(p) - 1);
}
void* sqlRealloc(void* p, int n)
{
    auto* q = static_cast<Header*>(__libc_realloc(static_cast<Header*>(p) - 1, size_t(n) + sizeof(Header)));
    if (!q)
        return nullptr;
    *q = n;
    return q + 1;
}
int sqlSize(void* p)
{
    return p ? int(static_cast<Header*>(p)[-1]) : 0;
}
int sqlRoundup(int n)
{
    return (n + 7) & ~7;
}
int sqlInit(void*)
{
    return SQLITE_OK;
}
void sqlShutdown(void*) {}

// Before anything opens a database (SQLite refuses it afterwards).
void takeSqliteMemoryFromTheCLibrary()
{
    static const sqlite3_mem_methods methods{sqlMalloc, sqlFree, sqlRealloc, sqlSize,
                                             sqlRoundup, sqlInit, sqlShutdown, nullptr};
    if (sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) != SQLITE_OK)
        std::abort();
}

QSqlDatabase openInMemory(const QString& connection)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(QStringLiteral(":memory:"));
    if (!db.open())
        std::abort();
    return db;
}

sqlite3* handleOf(const QSqlDatabase& db)
{
    const QVariant handle = db.driver()->handle();
    sqlite3* sqlite = handle.isValid() ? *static_cast<sqlite3* const*>(handle.constData()) : nullptr;
    if (!sqlite)
        std::abort();
    return sqlite;
}

struct World {
    World()
    {
        static int argc = 1;
        static char name[] = "fuzz_paramdb";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            app = std::make_unique<QCoreApplication>(argc, argv);
        takeSqliteMemoryFromTheCLibrary();
        FLAGS_minloglevel = 3;
        // A damaged input makes every load complain; the words cost more
        // than the loads.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        if (QFileInfo(QStringLiteral("/dev/shm")).isWritable())
            qputenv("TMPDIR", "/dev/shm");
        env = std::make_unique<TestEnv>();
        env->defaultAnswer = 1;
        setTestGeometry(320, 240, 2.5);
        param = openInMemory(QStringLiteral("dbIn"));
        serial = openInMemory(QStringLiteral("dbT"));
        // Never opened: what the loads get once the opener has set a damaged
        // file aside.
        setAside = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("dbAside"));
    }

    // The input as PARAM.db's main database (none: an empty database).
    void take(const uint8_t* data, size_t size)
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(std::max<size_t>(size, 1)));
            if (!copy)
                std::abort();
            if (size)
                std::memcpy(copy, data, size);
            // SQLite owns the copy from here, also when the call fails.
            if (sqlite3_deserialize(handleOf(param), "main", copy, sqlite3_int64(size),
                                    sqlite3_int64(std::max<size_t>(size, 1)),
                                    SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE)
                == SQLITE_OK)
                return;
            // Something of the last input still holds the database: start
            // over on a new connection.
            param.close();
            if (!param.open())
                std::abort();
        }
        std::abort();
    }

    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<TestEnv> env;
    // Each input loads into a copy of a new set: a new object of this size
    // comes from fresh pages every time (the freed ones wait in the
    // quarantine of the address checks).
    const std::array<CammerSingleton, 2> newAreas{CammerSingleton(0), CammerSingleton(1)};
    std::array<CammerSingleton, 2> areas;
    QSqlDatabase param;
    QSqlDatabase serial;
    QSqlDatabase setAside;
    bool setAsideLoaded = false;
};

bool everyPageReads(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("pragma quick_check")) && q.next() && q.value(0).toString() == QLatin1String("ok");
}
}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    world.take(data, size);
    world.env->modalRequests.clear();
    // The opener keeps a database whose pages do not all read away from
    // the loads (it is set aside): so does this.  The loads then get a
    // database that is not open, the same whatever the input held (most
    // mutated files): that runs once.
    const bool opened = everyPageReads(world.param);
    if (!opened && std::exchange(world.setAsideLoaded, true))
        return 0;
    QSqlDatabase param = opened ? world.param : world.setAside;

    int left = 0;
    auto para = std::make_unique<WizardPara>();
    para->LoadDatafromFile(param, world.serial, left);
    const bool paramSaved = para->SaveDatatoFile(param).ok;
    if (paramSaved && !(opened && everyPageReads(param)))
        std::abort();

    for (int camera : {0, 1}) {
        CammerSingleton& areas = world.areas[camera];
        areas = world.newAreas[camera];
        AreaMaskArray masks;
        areas.LoadDatafromFile(param, &masks, [](int) {});
        const bool areasSaved = areas.SaveDatatoFile(param, false);
        if (areasSaved && !(opened && everyPageReads(param)))
            std::abort();
    }
    return 0;
}
