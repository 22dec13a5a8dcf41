#pragma once
// Ids of this program's own texts (rows from kProjectMessageBase up in
// core/messages.tsv), named where they are used.
#include "messages.h"

constexpr int kMsgExportFailed = kProjectMessageBase + 0;
constexpr int kMsgHostNameRefused = kProjectMessageBase + 1;
constexpr int kMsgNetworkFilesNotWritten = kProjectMessageBase + 2;
constexpr int kMsgWifiRefused = kProjectMessageBase + 3;
constexpr int kMsgServerNotSaved = kProjectMessageBase + 4;
constexpr int kMsgGroupNameRefused = kProjectMessageBase + 5;
constexpr int kMsgDefaultGroupProtected = kProjectMessageBase + 6;
constexpr int kMsgGroupNotRestored = kProjectMessageBase + 7;
constexpr int kMsgUpdateRefused = kProjectMessageBase + 8;
constexpr int kMsgClockNotSet = kProjectMessageBase + 9;
constexpr int kMsgCameraOrderNotSaved = kProjectMessageBase + 10;
constexpr int kMsgGroupNotSaved = kProjectMessageBase + 11;
constexpr int kMsgGroupNotDeleted = kProjectMessageBase + 12;
// The setter's parameters are not loaded (PARAM.db set aside, or a restored
// group waits for the restart): the notice, the question of a start by hand
// and its record.
constexpr int kMsgParamsNotGuarded = kProjectMessageBase + 50;
constexpr int kMsgStartOnUnloadedParams = kProjectMessageBase + 51;
constexpr int kMsgStartedOnUnloadedParams = kProjectMessageBase + 52;
constexpr int kMsgIgnorePointsNotSaved = kProjectMessageBase + 100;
constexpr int kMsgGroupAwaitsRestart = kProjectMessageBase + 101;
// Store trouble (storenotice.h): a damaged file kept aside and an empty one
// started; writes failing, data kept in memory; a damaged file that could
// not be set aside and is not written into; count.txt kept aside.
constexpr int kMsgStoreSetAside = kProjectMessageBase + 13;
constexpr int kMsgStoreNotWritten = kProjectMessageBase + 14;
constexpr int kMsgStoreDamagedKept = kProjectMessageBase + 15;
constexpr int kMsgCountsSetAside = kProjectMessageBase + 16;
// Template pictures that exist but are not used (damaged, cut short, of
// another size or depth).
constexpr int kMsgTemplatesUnusable = kProjectMessageBase + 17;
// Ignore-point pictures that exist but are not used.
constexpr int kMsgIgnorePointsUnusable = kProjectMessageBase + 18;
// Sound template and ignore-point pictures made for parameters that were
// not loaded (PARAM.db set aside): of another size, but not damaged.
constexpr int kMsgTemplatesOfUnloadedParams = kProjectMessageBase + 22;
constexpr int kMsgIgnorePointsOfUnloadedParams = kProjectMessageBase + 23;
// Writes failing where nothing is kept to be written later: what was just
// confirmed is lost.
constexpr int kMsgStoreChangesNotSaved = kProjectMessageBase + 24;
// realytime.txt holds no sound time: the clock check asks for the time.
constexpr int kMsgClockFloorDamaged = kProjectMessageBase + 19;
// Result pictures not saved (storage read-only or full).
constexpr int kMsgPicturesNotSaved = kProjectMessageBase + 21;
constexpr int kMsgPasswordNotSet = kProjectMessageBase + 20;
constexpr int kMsgNoHelpPages = kProjectMessageBase + 30;
constexpr int kMsgNoConfiguration = kProjectMessageBase + 31;
// The factory reset without its archive (the path in %1).
constexpr int kMsgNoFactoryArchive = kProjectMessageBase + 40;
