#pragma once

// The numbers the Firebird engine speaks in, by name: the column types of its catalogue,
// the SQLCODEs of the errors the writes tell apart, and the client library's shutdown reason.
namespace ctavrin::firebird {

// Column types, as RDB$FIELDS.RDB$FIELD_TYPE gives them. A NUMERIC or DECIMAL is stored as
// one of the integers, with a scale below 0 in RDB$FIELD_SCALE.
constexpr int kSmallint = 7; // SMALLINT: 16-bit integer
constexpr int kInteger = 8;  // INTEGER: 32-bit integer
constexpr int kFloat = 10;   // FLOAT: single precision
constexpr int kChar = 14;    // CHAR(n): text of a fixed length
constexpr int kBigint = 16;  // BIGINT: 64-bit integer
constexpr int kDouble = 27;  // DOUBLE PRECISION
constexpr int kVarchar = 37; // VARCHAR(n): text of a varying length
constexpr int kBlob = 261;   // BLOB, of the sub-type in RDB$FIELD_SUB_TYPE
constexpr int kBlobText = 1; // RDB$FIELD_SUB_TYPE of a BLOB that holds text

// RDB$CHARACTER_SET_ID of OCTETS. NONE is 0: a text column in either set keeps the bytes
// it is sent and limits their number, not its characters'.
constexpr int kOctets = 1;

// SQLCODEs (DatabaseError::SqlCode).
constexpr int kForeignKey = -530;   // a FOREIGN KEY refused the row
constexpr int kDuplicateKey = -803; // a PRIMARY KEY or UNIQUE refused the row: it is there already
constexpr int kSystemError = -901;  // failed for a reason other than its values: a lock conflict
constexpr int kConnectionError = -902; // the connection lost, or the database shut down
constexpr int kUnavailable = -904;     // a resource unavailable: the database, an object in use
constexpr int kDeadlock = -913;        // a deadlock or an update conflict with another transaction

// The reason fb_shutdown is given when the program stops the client library's threads:
// fb_shutrsn_app_stopped, the application is stopping.
constexpr int kShutdownAppStopped = -3;
// fb_cancel_operation's option that cancels what the attachment runs (fb_cancel_raise).
constexpr unsigned short kCancelRaise = 3;
// ... and the one that closes the client's side of the attachment at once (fb_cancel_abort).
constexpr unsigned short kCancelAbort = 4;

} // namespace ctavrin::firebird
