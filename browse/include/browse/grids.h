#pragma once

// The window's two grids: the operations (DBGrid1 over Aditivos) and the titles of the
// selected operation (DBGrid2 over Titulos), each with its statement and column table.

#include "browse/browse_query.h"

namespace ctavrin {

extern const QString kAditivosSql;
extern const QString kTitulosSql;

const BrowseGrid& aditivosGrid();
const BrowseGrid& titulosGrid();

} // namespace ctavrin
