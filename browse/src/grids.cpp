// What the window's two grids show: the statements of the browse queries Aditivos and
// Titulos and their column tables. A column the grid shows is one row of its table; the
// window takes captions, formats, widths, alignment and sorting from there, and the widths
// a person sets are remembered in the table's order (Settings::colunasOperacoes, colunasTitulos).

#include "browse/grids.h"

#include "browse/display_formats.h"

namespace ctavrin {

const QString kAditivosSql = QStringLiteral("select * from operacoes_aditivos\n"
                                            "  where status = 'P'");

// Every title of the operation: a drawee missing from sacados gives an empty name.
const QString kTitulosSql = QStringLiteral("select t.*, s.nome \n"
                                           "  from operacoes_titulos t\n"
                                           "  left join sacados s on s.codigo = t.buyers_id\n"
                                           "  where t.operations_id = :id");

namespace {

constexpr Qt::Alignment kLeft = Qt::AlignLeft;
constexpr Qt::Alignment kRight = Qt::AlignRight;
constexpr SortKey kValue = SortKey::Value;
constexpr SortKey kNumber = SortKey::Number;

// A field the query reads and no grid shows.
TFieldDef hidden(const char* name, const char* label = "", const QString& format = {}) {
    return {QString::fromUtf8(name), QString::fromUtf8(label), format, 0, kLeft, kValue, false};
}

} // namespace

// clang-format off
const BrowseGrid& aditivosGrid() {
    static const BrowseGrid grid{QStringLiteral("Operações"), kAditivosSql, {
        // field           caption       format   width  alignment  sort
        {"ID",             "Operação",   {},      0,     kRight,    kValue},
        {"TAX_DOCUMENT",   "Cedente",    {},      0,     kLeft,     kValue},
        {"TITLES_COUNT",   "Títulos",    {},      39,    kRight,    kValue},
        hidden("UUID"),
        hidden("COMPANY_ID"),
        hidden("MERCHANTS_ID"),
        hidden("ADDITIONS_ID"),
        hidden("TITLES_TOTAL", "Valor Total", kMoney),
        hidden("STATUS", "Status"),
    }, QStringLiteral("ID"), QStringLiteral("ID")};
    return grid;
}

const BrowseGrid& titulosGrid() {
    static const BrowseGrid grid{QStringLiteral("Títulos"), kTitulosSql, {
        // field                caption         format   width  alignment  sort
        {"ID",                  "Título",       {},      0,     kRight,    kValue},
        {"BUYERS_ID",           "Cod.Sacado",   {},      0,     kRight,    kValue},
        {"NOME",                "Nome Sacado",  {},      0,     kLeft,     kValue},
        {"TOTAL",               "Valor Título", kMoney,  0,     kRight,    kValue},
        {"LOCALIZATION",        "Localização",  {},      85,    kLeft,     kValue},
        {"OUR_NUMBER",          "Num.Título",   {},      0,     kLeft,     kNumber},
        {"DAYS_COMPENSATION",   "Comp",         {},      41,    kLeft,     kNumber},
        {"TITLE_TYPE",          "Tipo",         {},      29,    kLeft,     kValue},
        {"STATUS",              "Status",       {},      0,     kLeft,     kValue},
        hidden("UUID"),
        hidden("COMPANY_ID"),
        hidden("MERCHANTS_ID"),
        hidden("ADDITIONS_ID"),
        hidden("OPERATIONS_ID"),
        hidden("BALANCE", "", kMoney),
        hidden("BANK_NUMBER"),
        hidden("BANK_AGENCY"),
        hidden("BANK_ACCOUNT"),
    }, {}, QStringLiteral("ID")};
    return grid;
}
// clang-format on

} // namespace ctavrin
