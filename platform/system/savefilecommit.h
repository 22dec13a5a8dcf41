#pragma once
// QSaveFile::commit() does not see a failed write of the bytes still in its
// buffer (a full disk): it renames the short or empty new file over the good
// one and reports success.  Flushing first makes that failure visible; the
// old file then stays as it was.
#include <QSaveFile>

inline bool CommitSaveFile(QSaveFile& file)
{
    if (!file.flush()) {
        file.cancelWriting();
        file.commit();   // removes the new file; the old one is untouched
        return false;
    }
    return file.commit();
}
