#pragma once
// The capture's tables and their checks, shared by the writer and the reader.

#include "CaptureFormat.h"

class QSqlDatabase;

namespace CaptureSchema {

// Sets the pragmas (application id, version, WAL), creates the tables and writes the metadata
// (the format version added) in one transaction.
bool Create(QSqlDatabase &db, const TCaptureMetadata &metadata, QString *error);

// Checks an opened file: SQLite at all, our application id, a version this program reads, the
// tables and columns it needs. False with a message for the engineer.
bool Check(QSqlDatabase &db, QString *error);

} // namespace CaptureSchema
