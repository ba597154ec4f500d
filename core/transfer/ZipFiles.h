// Functions over zip files: recognising a single-file zip of the suite and
// what it holds, and the volumes of split archives (names, count, total
// size, deleting, copying and moving them with their archive).
#pragma once

#include "core/transfer/GZipThread.h"

#include <QString>

#include <cstdint>

// 0: a single-file zip of the suite (one entry, flag 0x0080); 1: another
// zip; 2: missing, not a zip, or no readable first entry.
int GetZipFileInfo(const QString &FileName, TGzFileInfo &Info);
// FileName + ".zip" is a single-file zip of the suite.
bool IsZippedFile(const QString &FileName);
// The first entry is encrypted; KeyMode its AES key strength (0 without AES
// field, -1 when its header cannot be read).
bool GetZipEncryption(const QString &ZipName, int &KeyMode);
// Number of volumes before the last (0 for a zip in one file or when no end
// record is found).
int GetZipSegmentCount(const QString &ZipName);
// ZipName with its extension replaced by "z" + (Index + 1) with at least two
// digits ("task.zip", 0 -> "task.z01").
QString GetZipSegmentName(const QString &ZipName, int Index);
// Sizes of all volumes plus the archive; 0 when the archive does not exist.
std::int64_t GetZipTotalSize(const QString &ZipName);
// Deletes volumes 0 to Count - 1 (Count < 0: as many as the archive says),
// then the archive. 0 or the first system error; 0 when the archive does
// not exist.
int DeleteZipSegments(const QString &ZipName, int Count);
// Copies the volumes and the archive to the names of Dest: 0, 2 when Source
// is missing, or the code of the first copy error.
int CopyZipFile(const QString &Source, const QString &Dest);
// Moves the volumes and the archive to the names of Dest; a failed move is
// retried while the whole call has made fewer than 26 attempts, sleeping
// Timeout * 1000 / 25 ms before each retry (Timeout 0: no retries). 0, 2
// when Source is missing, or the first system error.
int MoveZipFile(const QString &Source, const QString &Dest, int Timeout);
// What ReplaceZipFile could not do: the system error of deleting the old
// archive's volumes and of moving the new archive into place (0: done).
struct TZipReplaceResult {
    int DeleteError = 0;
    int MoveError = 0;
};
// Puts the archive Source in the place of Dest. A new archive in one file
// moves in by one rename over the old one, so the old or the new archive is
// whole at every moment; the volumes the old one had go after that. A new
// split archive cannot replace the old one in one step: the old goes whole,
// then the new volumes and the archive move in (retried as MoveZipFile).
TZipReplaceResult ReplaceZipFile(const QString &Source, const QString &Dest, int Timeout);
