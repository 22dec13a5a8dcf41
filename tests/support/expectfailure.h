#pragma once
// Every test program links expectfailure.cpp (mm_tests), which installs the
// MM_EXPECT hook of the tests: a broken expectation fails the test function
// that runs when it breaks on the test thread, and fails the program's exit
// code from any thread, so no guard fires unseen in a passing run.
//
// A test that breaks an expectation on purpose holds an ExpectCatcher: while
// it lives, broken expectations are kept in it instead of failing the test.
#include <QString>
#include <QStringList>

class ExpectCatcher {
public:
    ExpectCatcher();
    ~ExpectCatcher();
    ExpectCatcher(const ExpectCatcher&) = delete;
    ExpectCatcher& operator=(const ExpectCatcher&) = delete;

    // One line per broken expectation, "file.cpp:49 condition", file without
    // its folder; any thread may add while the test reads.
    QStringList places() const;
    int count() const { return int(places().size()); }

private:
    QStringList places_;   // under the hook's lock
};

// Broken expectations no catcher took, since the program started.
int UncaughtExpectations();
