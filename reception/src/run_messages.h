#pragma once

// The texts of the errors that end a reception run: where it stopped, the cause, and what
// of this run the database keeps.

#include <QString>

#include <string>

namespace ctavrin::binding {
class TJSONResult;
} // namespace ctavrin::binding

namespace ctavrin::reception {

// "na operação X", then ", título Y" when `row` is a title's (row n > 0 of the operation's
// unit is its n-th title) and ", coluna Z" when `column` is known.
std::string failedAt(const binding::TJSONResult& op, int row = 0, const QString& column = {});

// The run stopped `where` for `cause`; `committed` of its operations are kept.
std::string stoppedMessage(const std::string& where, const std::string& cause, int committed);

// The run stopped `where` for `cause`, and the commit of the `pending` operations written
// since the last one failed too, for `commitCause`; `committed` are kept.
std::string stoppedUncommittedMessage(const std::string& where, const std::string& cause,
                                      int committed, int pending, const std::string& commitCause);

// A commit failed for `cause`: the `lost` operations it held are written again by the next
// run; `committed` are kept.
std::string commitFailedMessage(int committed, int lost, const std::string& cause);

} // namespace ctavrin::reception
