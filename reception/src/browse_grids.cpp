// What the window's two grids show: the statements and field lists of the browse queries
// Aditivos and Titulos.

#include "reception/browse.h"

#include "display_formats.h"

namespace ctavrin {

// The statement selects every column, but Open keeps only those AditivosFields lists and fails if
// one of them is absent.
const QString AditivosSQL = QStringLiteral("select * from operacoes_aditivos\n"
                                           "  where status = 'P'");

// Every title of the operation: a drawee missing from sacados gives an empty name.
const QString TitulosSQL = QStringLiteral("select t.*, s.nome \n"
                                          "  from operacoes_titulos t\n"
                                          "  left join sacados s on s.codigo = t.buyers_id\n"
                                          "  where t.operations_id = :id");

namespace {

// An empty label makes the grid header show the field name, and an empty format leaves the value
// outside kMoney's two-decimal display.
TFieldDef field(const char* name, const char* label = "", const QString& format = {}) {
    return {QString::fromUtf8(name), QString::fromUtf8(label), format};
}

} // namespace

// The grid shows its columns in this order. TITLES_TOTAL displays as, for example, "5.340,00".
std::vector<TFieldDef> AditivosFields() {
    return {field("ID", "Operação"),
            field("UUID"),
            field("COMPANY_ID"),
            field("MERCHANTS_ID"),
            field("ADDITIONS_ID"),
            field("TITLES_COUNT", "Títulos"),
            field("TITLES_TOTAL", "Valor Total", kMoney),
            field("STATUS", "Status"),
            field("TAX_DOCUMENT", "Cedente")};
}

// BALANCE has no label, so its header reads "BALANCE". NOME is the column the left join adds to
// the title's own columns.
std::vector<TFieldDef> TitulosFields() {
    return {field("ID", "Título"),
            field("UUID"),
            field("COMPANY_ID"),
            field("MERCHANTS_ID"),
            field("ADDITIONS_ID"),
            field("BUYERS_ID", "Cod.Sacado"),
            field("OPERATIONS_ID"),
            field("TOTAL", "Valor Título", kMoney),
            field("BALANCE", "", kMoney),
            field("LOCALIZATION", "Localização"),
            field("BANK_NUMBER"),
            field("BANK_AGENCY"),
            field("BANK_ACCOUNT"),
            field("OUR_NUMBER"),
            field("DAYS_COMPENSATION", "Comp"),
            field("TITLE_TYPE", "Tipo"),
            field("STATUS", "Status"),
            field("NOME", "Nome Sacado")};
}

} // namespace ctavrin
