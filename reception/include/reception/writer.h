#pragma once

// The database writes of a reception, in one include: the columns of a table and the check
// of a row against them (table_columns.h), the block writer (block_writer.h), and the
// working queries AddRegistros and IncTitulos (working_queries.h).

#include "reception/block_writer.h"
#include "reception/table_columns.h"
#include "reception/working_queries.h"
