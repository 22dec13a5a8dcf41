#pragma once
// Whether a BMP file holds all the bytes its header claims.  Qt's reader
// fills the rows of a file cut short without an error, so a cut template or
// mask would load as a picture with a black band.
#include <QByteArray>
#include <QString>

// header: the first bytes of the file (54 are read; fewer when the file is
// shorter); fileSize: the size of the whole file.  False, with the reason,
// when the file is shorter than its header's file size or than its pixel
// rows need, or shorter than a BMP header.  Anything not starting with "BM"
// passes (its reader judges it).  Header fields of any value are taken
// without overflow: a size beyond any file is simply not met.
bool BitmapComplete(const QByteArray& header, qint64 fileSize, QString* why);

// The same for a file; a file that does not open passes (its reader fails).
bool BitmapFileComplete(const QString& path, QString* why);
