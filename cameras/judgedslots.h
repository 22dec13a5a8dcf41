#pragma once
// The camera slots a worker thread judges while the GUI thread goes on (the
// cycle's automatic re-check).  Until a slot is given back, nothing on the GUI
// thread reads its frames or results: its view is not painted (the view is
// opaque, so the screen keeps its picture), and the cycle repaints it when it
// takes the verdict.  GUI thread only.
void MarkSlotJudged(int camIndex, bool judged);
bool SlotJudged(int camIndex);
