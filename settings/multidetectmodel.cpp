/*
 * Keeps the multi-detection table: each of up to eight steps belongs to one row or to none (-1),
 * each row has a trigger input slot and a cut mode, and each slot has an input-name and an
 * output-name index. load takes a WizardPara, replaces stored values that are out of range and
 * logs each replacement, then repairs the step order. store writes back the count, triggers, rows,
 * cut modes and order flag. tick and chooseTrigger keep two rules: rows never decrease as steps go
 * on, and no row's trigger lies below the one of the row above it. Each getter checks its bounds
 * and returns a default outside them.
 */
#include "multidetectmodel.h"

#include "ionames.h"
#include "messages.h"
#include "wizardpara.h"

#include <glog/logging.h>

#include <algorithm>

namespace {
// The count of steps in use always lies in 2..8.
constexpr int kCountMin = 2;
constexpr int kCountMax = 8;

// value when it lies in lo..hi, else replacement; a replacement is logged.
int Corrected(const char* what, int index, int value, int lo, int hi, int replacement)
{
    if (value >= lo && value <= hi)
        return value;
    LOG(WARNING) << "multi-detection: stored " << what << "[" << index << "] = " << value << " outside " << lo
                 << ".." << hi << ", taken as " << replacement;
    return replacement;
}
}   // namespace

void MultiDetectModel::load(const WizardPara& from)
{
    const int count = from.multiDetectCount;
    // An out-of-range count becomes its nearest bound: a stored 11 reads as 8, a stored 0 as 2,
    // each with a warning.
    count_ = Corrected("multiDetectCount", 0, count, kCountMin, kCountMax, std::clamp(count, kCountMin, kCountMax));
    for (int i = 0; i < 8; ++i) {
        // A row outside -1..kRows-1 becomes -1, which leaves the step unassigned.
        stepGroup_[i] = Corrected("multiDetectRow", i, from.multiDetectRow[i], -1, kRows - 1, -1);
        const int slot = from.multiRowTrigger[i];
        // A slot outside 0..7 is clamped to it: 9 becomes 7 and -3 becomes 0.
        triggerSlot_[i] = Corrected("multiRowTrigger", i, slot, 0, 7, std::clamp(slot, 0, 7));
        // Every first slot is reset here; applyCount below rebuilds it for the rows within the
        // count, and the other rows keep 0.
        firstSlot_[i] = 0;
        cutMode_[i] = Corrected("multiRowCutMode", i, from.multiRowCutMode[i], 0, kCutModes - 1, CutModeAll);
        inputName_[i] = Corrected("customInputName", i, from.customInputName[i], 0, kInNames - 1, 0);
        outputName_[i] = Corrected("customOutputName", i, from.customOutputName[i], 0, kOutNames - 1, 0);
    }
    // A stored 0 means the steps need not run in order; store writes the inverse.
    notSequential_ = from.multiDetectInOrder == 0;
    // This caps the triggers at count-1 and unassigns steps at or past the count, so the order
    // repair below only meets steps within the count.
    applyCount(count_);

    // A stored table the page could not have made: steps out of the order of
    // their rows.  As the boxes are ticked step by step, the later step keeps
    // its row and the earlier ones it contradicts lose theirs.
    int groups[kSteps];
    // For example, with steps 0..2 stored in rows {2, 1, 3}: step 0 keeps row 2; step 1 in row 1
    // unassigns step 0, because 2 > 1; step 2 in row 3 contradicts nothing. The result is {-1, 1,
    // 3}.
    std::copy(std::begin(stepGroup_), std::end(stepGroup_), groups);
    std::fill(std::begin(stepGroup_), std::end(stepGroup_), -1);
    for (int j = 0; j < count_; ++j) {
        const int r = groups[j];
        if (r < 0)
            continue;
        for (int k = 0; k < j; ++k) {
            const int a = stepGroup_[k];
            if (a >= 0 && a > r) {
                LOG(WARNING) << "multi-detection: stored step " << k << " in row " << a << " comes after step " << j
                             << " in row " << r << ", dropped";
                stepGroup_[k] = -1;
            }
        }
        stepGroup_[j] = r;
    }
}

void MultiDetectModel::store(WizardPara& to) const
{
    // The name indices are not written here.
    to.multiDetectCount = count_;
    for (int i = 0; i < 8; ++i) {
        to.multiRowTrigger[i] = triggerSlot_[i];
        to.multiDetectRow[i] = stepGroup_[i];
        to.multiRowCutMode[i] = cutMode_[i];
    }
    to.multiDetectInOrder = notSequential_ ? 0 : 1;
}

void MultiDetectModel::applyCount(int count)
{
    // The count is clamped first, because the two passes below measure rows and steps against it.
    count_ = std::clamp(count, kCountMin, kCountMax);
    fillTriggerChoices();
    dropOutsideCount();
}

void MultiDetectModel::fillTriggerChoices()
{
    // Top down: each shown row offers the slots from the row above's to the
    // last one the count allows; a row never waits for an input beyond it.
    int previous = 0;
    // For example, with count 3 and triggers {1, 5, 2}: row 0 offers from slot 0 and keeps 1; row
    // 1 offers from slot 1 and its 5 is capped to 2; row 2 offers from slot 2 and keeps 2. Only
    // rows within the count are touched, and a trigger below its first slot is left as it is.
    for (int r = 0; r < count_; ++r) {
        firstSlot_[r] = previous;
        if (triggerSlot_[r] >= count_)
            triggerSlot_[r] = count_ - 1;
        previous = triggerSlot_[r];
    }
}

void MultiDetectModel::dropOutsideCount()
{
    // This unassigns steps at or past the count and steps whose row lies at or past it.
    for (int j = 0; j < kSteps; ++j)
        if (j >= count_ || stepGroup_[j] >= count_)
            stepGroup_[j] = -1;
}

bool MultiDetectModel::tick(int row, int step)
{
    // A tick is refused for a row rowShown rejects, for a step outside the count, for a step
    // already in this row, and for a step whose placement would break the order; a step held by
    // another row is always locked.
    if (!rowShown(row) || step < 0 || step >= count_ || ticked(row, step) || locked(row, step))
        return false;
    stepGroup_[step] = row;
    return true;
}

bool MultiDetectModel::clear(int row, int step)
{
    // Only a step that this row holds is unassigned; a call for any other row returns false.
    if (!ticked(row, step))
        return false;
    stepGroup_[step] = -1;
    return true;
}

// This unassigns every step but keeps the count, the triggers and the cut modes.
void MultiDetectModel::reset() { std::fill(std::begin(stepGroup_), std::end(stepGroup_), -1); }

void MultiDetectModel::chooseTrigger(int row, int index)
{
    // index counts from the row's first slot. A choice past slot 7 is ignored.
    if (row < 0 || row >= kRows || index < 0 || firstSlot_[row] + index > 7)
        return;
    int slot = triggerSlot_[row] = firstSlot_[row] + index;
    // The rows below: an earlier slot is lifted to this one, a later one stays.
    for (int r = row + 1; r < kRows; ++r) {
        firstSlot_[r] = slot;
        if (triggerSlot_[r] < slot)
            triggerSlot_[r] = slot;
        slot = triggerSlot_[r];
    }
}

void MultiDetectModel::setCutMode(int row, int mode)
{
    if (row >= 0 && row < kRows && mode >= 0 && mode < kCutModes)
        cutMode_[row] = mode;
}

void MultiDetectModel::setInputNameIndex(int slot, int index)
{
    if (slot >= 0 && slot < 8 && index >= 0 && index < kInNames)
        inputName_[slot] = index;
}

void MultiDetectModel::setOutputNameIndex(int slot, int index)
{
    if (slot >= 0 && slot < 8 && index >= 0 && index < kOutNames)
        outputName_[slot] = index;
}

// An out-of-range slot reads as name index 0.
int MultiDetectModel::inputNameIndex(int slot) const { return slot >= 0 && slot < 8 ? inputName_[slot] : 0; }
int MultiDetectModel::outputNameIndex(int slot) const { return slot >= 0 && slot < 8 ? outputName_[slot] : 0; }

bool MultiDetectModel::ticked(int row, int step) const
{
    // A negative row never matches, so an unassigned step (-1) is never reported as ticked.
    return step >= 0 && step < kSteps && row >= 0 && stepGroup_[step] == row;
}

bool MultiDetectModel::conflicts(int row, int step) const
{
    for (int j = 0; j < count_; ++j) {
        const int a = stepGroup_[j];
        if (a < 0 || a == row)
            continue;
        // For example, with step 2 in row 1: step 3 in row 0 conflicts (a lower row, later), step
        // 1 in row 2 conflicts (a higher row, earlier), and step 3 in row 2 is free. Steps already
        // in the same row never conflict.
        if ((row < a && step >= j) || (row > a && step <= j))
            return true;
    }
    return false;
}

bool MultiDetectModel::locked(int row, int step) const
{
    return rowShown(row) && step >= 0 && step < count_ && conflicts(row, step);
}

int MultiDetectModel::stepGroup(int step) const { return step >= 0 && step < kSteps ? stepGroup_[step] : -1; }
int MultiDetectModel::triggerSlot(int row) const { return row >= 0 && row < kRows ? triggerSlot_[row] : 0; }
int MultiDetectModel::firstSlot(int row) const { return row >= 0 && row < kRows ? firstSlot_[row] : 0; }
int MultiDetectModel::cutMode(int row) const { return row >= 0 && row < kRows ? cutMode_[row] : 0; }

QStringList MultiDetectModel::triggerItems(int row) const
{
    QStringList items;
    // This lists the slots from the row's first slot up to count-1, each by its input name, so
    // that list position equals triggerIndex.
    for (int k = firstSlot(row); k < count_; ++k)
        items << InName(inputName_[k]);
    return items;
}

int MultiDetectModel::triggerIndex(int row) const
{
    const int index = triggerSlot(row) - firstSlot(row);
    // The result is -1 when the trigger lies below the first slot or at or past the count; the
    // combo then has no entry to select.
    return index >= 0 && firstSlot(row) + index < count_ ? index : -1;
}

QString MultiDetectModel::stepText(int step) const
{
    // Step j drives the output of output slot j + 1; the last step always
    // that of output slot 0.
    if (step < 0 || step >= kSteps)
        return QString();
    // For example, with count 4, step 0 shows slot 1, step 2 shows slot 3, and step 3 shows slot
    // 0.
    const int slot = step == count_ - 1 || step + 1 >= 8 ? 0 : step + 1;
    return OutName(outputName_[slot]);
}

// The last step within the count must have a row; otherwise this returns 512, and 0 when it has
// one.
int MultiDetectModel::validate() const { return stepGroup_[count_ - 1] < 0 ? 512 : 0; }

QString MultiDetectModel::recheckCaption() const { return Msg(511).arg(Msg(476 + count_)); }
