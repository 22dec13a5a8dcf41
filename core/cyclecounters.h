#pragma once
// Per camera slot, the detections counted and how many of them were NG.
// They survive a restart in "count.txt" in the program directory.
#include "globals.h"
#include "storetrouble.h"

#include <QByteArray>
#include <QString>

extern int gAllNum[kCameraSlots];
extern int gFailNum[kCameraSlots];

// What the load found wrong with count.txt.
struct CountReadResult {
    bool damaged = false;   // present, but not a list of whole numbers
    QString keptAs;         // where its bytes were moved; empty when not moved
};

// Loads both arrays from count.txt; a missing or unreadable file gives 0s,
// an out-of-range count (negative or above 100000000) gives 0.  A file that
// is not a list of exactly 16 whole numbers, each followed by white space as
// every write leaves them, is damaged (cut short, or cut inside a number,
// which is then not taken): what reads as numbers is loaded as above, and
// the file is moved aside under a time-stamped name so the next write does
// not replace the only copy.
CountReadResult CountRead();
// Saves both arrays to count.txt, replacing the file only once the new
// content is complete.  False when it could not be written; the file then
// keeps its old content.
bool CountWrite();
// The same in two halves: the counters as count.txt holds them (taken where
// they change), and their write (anywhere, e.g. off the GUI thread).
QByteArray CountText();
bool CountWriteText(const QByteArray& text);
// The same for a running program: the first failed write after working ones
// (a full or read-only filesystem) is logged and told, a working write ends
// the episode.  The counters stay in memory, and the next write, after the
// next counted detection, puts them in the file once it takes them.
bool CountWriteText(const QByteArray& text, StoreTrouble& trouble, const StoreTell& tell);
