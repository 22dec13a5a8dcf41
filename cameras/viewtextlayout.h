#pragma once
// Where a camera view puts its own texts: the top line (status, delay
// countdown, counters or the template line, and the template time under
// it), the verdict and the brightness, in view pixels.  A plain function of
// the view's size, the screen's layout and the texts of the language in
// use, so that the view paints what a test checks over every grid size.
//
// The top line scales with the grid cell (uniformly, so that glyphs keep
// their shape) but never below a readable size.  A text that does not fit
// after the one before it is drawn smaller, down to two thirds of its size;
// then it starts a line of its own, where it may shrink to the readable
// floor; then its wide gaps are narrowed; only then is it shortened with
// an ellipsis.  The verdict stands
// under the top line at its own, unscaled size.  The brightness keeps the
// layout's place where that lies in the view and is free, else it ends at
// the free right edge on the verdict's line (clear of the next view's
// verdict), made smaller down to the floor to stay clear of the verdict, and
// failing that goes under it.  GUI thread only (font metrics).
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

// No text of the view is drawn smaller than this (pixels).
constexpr int kViewTextMinPx = 12;
// Between a text at a view's right edge and the next view's verdict.
constexpr int kViewNextViewGap = 20;

// The font of every text of the view at pixel size px.
QFont ViewTextFont(int px);

// The texts to place; an empty one is not drawn.
struct ViewTexts {
    QString status;
    QString countdown;
    QString counter;   // the counters, or the template counter line
    bool templateLine = false;
    QString tempTime;   // the template time, a line under the top line
    QString verdict;
    QString brightness;
};

// The room the texts have.
struct ViewTextRoom {
    QSize view;               // the view's size (a grid cell's)
    bool large = false;       // the screen's large layout (wider than 1024)
    float cellScale = 1.0f;   // the cell's share of the screen: the smaller of width and height
    int left = 0;             // view pixels the area page's column leaves free
    int right = -1;           // -1: the view's width
};

// One text as placed: drawn with ViewTextFont(px) at baseline; px 0: not drawn.
struct PlacedText {
    QString text;   // shortened with an ellipsis where nothing else served
    int px = 0;
    QPoint baseline;
    QRect rect;   // the view pixels it covers (advance x font height)
};

struct ViewTextLayout {
    PlacedText status;
    PlacedText countdown;
    PlacedText counter;
    PlacedText tempTime;
    PlacedText verdict;
    PlacedText brightness;
};

ViewTextLayout LayOutViewTexts(const ViewTextRoom& room, const ViewTexts& texts);

// The bottom (exclusive, view pixels) of the band the top line may take in
// a view whose height is fracY of the screen's: two lines at the largest
// size the cell scale allows.
int TopLineBandBottom(bool large, float fracY);
