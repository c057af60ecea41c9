#pragma once

// The display formats a browse field may have (TFieldDef::DisplayFormat).

#include <QString>

namespace ctavrin {

// Money: thousands grouped and two decimals, with Brazilian separators ("5.340,00").
inline const QString kMoney = QStringLiteral(",0.00");

} // namespace ctavrin
