#pragma once

// Error texts shared inside the library; the public ones are in database/connection.h.

#include <QString>

class QSqlError;

namespace ctavrin {

// The engine's and the driver's own texts of an error, one under the other.
QString engineText(const QSqlError& error);

} // namespace ctavrin
