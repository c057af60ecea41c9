/*
 * Turns one parsed operation and its titles into rows of column name and value for the database,
 * converting each field from the service's text. Converter carries a label naming the operation,
 * and the title when there is one. When a conversion raises Error, it is raised again with that
 * label and the field name in front, so the user can find the faulty record. operationRows puts
 * the operation's row first and then one row per title, in list order. operationId reuses the
 * strict integer conversion to get the id alone.
 */
#include "reception/rows.h"

#include "binding/records.h"
#include "common/text.h"
#include "database/errors.h"
#include "reception/conversions.h"

#include <QString>
#include <QVariant>

#include <string_view>
#include <utility>

namespace ctavrin::reception {

namespace {

using binding::TItems;
using binding::TJSONResult;

// Nothing here checks for the invalid-character mark, so it is used only for the caller's tax
// number, not for the service's fields.
QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Conversions that name what they were converting when they fail, so that the user can
// find the operation or title the service sent wrong.
class Converter {
public:
    explicit Converter(std::string where) : m_where(std::move(where)) {}

    // Strict conversions are used for ids, counts and totals, and lenient ones only for
    // additions_id, operations_id and balance.
    QVariant strictInteger(const char* field, std::string_view value) const {
        return guard(field, [&] { return QVariant(reception::strictInteger(value)); });
    }
    QVariant strictDecimal(const char* field, std::string_view value) const {
        return guard(field, [&] { return QVariant(reception::strictDecimal(value)); });
    }
    // A text field as the service sent it; one that held something that is no character
    // (octets that are no UTF-8, half of a surrogate pair) is refused, never stored altered.
    QVariant text(const char* field, std::string_view value) const {
        // Any value holding kInvalidTextMark raises Error with the label, the field and the
        // printable value, so nothing is converted.
        if (value.find(kInvalidTextMark) != std::string_view::npos)
            throw Error(m_where + ", " + field + ": '" + printable(value) +
                        "' tem um caractere inválido (bytes que não são UTF-8, ou metade de um "
                        "par \\uD800-\\uDFFF, mostrado como \\ufdd0); seria gravado alterado");
        return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
    }
    QVariant lenientInteger(const char* field, std::string_view value) const {
        return guard(field, [&] { return QVariant(reception::lenientInteger(value)); });
    }
    QVariant lenientDecimal(const char* field, std::string_view value) const {
        return guard(field, [&] { return QVariant(reception::lenientDecimal(value)); });
    }

private:
    // Only Error is caught and relabelled, giving a message such as "Operação 12, titles_total:
    // <cause>"; any other exception passes unchanged.
    template <class F> QVariant guard(const char* field, F&& convert) const {
        try {
            return convert();
        } catch (const Error& e) {
            throw Error(m_where + ", " + field + ": " + e.what());
        }
    }
    std::string m_where;
};

// The label uses printable on the raw id, so it can be built even when the id itself fails to
// convert.
Converter operationConverter(const TJSONResult& op) {
    return Converter("Operação " + printable(op.id()));
}

} // namespace

// tax_document is the caller's tax number, taken without conversion, and is the same for every
// operation.
FieldValues operationRow(const TJSONResult& op, const std::string& taxNumber) {
    const Converter c = operationConverter(op);
    return {
        {QStringLiteral("id"), c.strictInteger("id", op.id())},
        {QStringLiteral("uuid"), c.text("uuid", op.uuid())},
        {QStringLiteral("company_id"), c.strictInteger("company_id", op.company_id())},
        {QStringLiteral("merchants_id"), c.strictInteger("merchants_id", op.merchants_id())},
        {QStringLiteral("titles_count"), c.strictInteger("titles_count", op.titles_count())},
        {QStringLiteral("titles_total"), c.strictDecimal("titles_total", op.titles_total())},
        {QStringLiteral("status"), c.text("status", op.status())},
        {QStringLiteral("created_at"), c.text("created_at", op.created_at())},
        {QStringLiteral("updated_at"), c.text("updated_at", op.updated_at())},
        {QStringLiteral("deleted_at"), c.text("deleted_at", op.deleted_at())},
        {QStringLiteral("tax_document"), text(taxNumber)},
    };
}

FieldValues titleRow(const TJSONResult& op, const TItems& t) {
    // An error here names both records, for example "Operação 7, título 31, total: <cause>".
    const Converter c("Operação " + printable(op.id()) + ", título " + printable(t.id()));
    return {
        {QStringLiteral("id"), c.strictInteger("id", t.id())},
        {QStringLiteral("uuid"), c.text("uuid", t.uuid())},
        {QStringLiteral("company_id"), c.strictInteger("company_id", t.company_id())},
        {QStringLiteral("merchants_id"), c.strictInteger("merchants_id", t.merchants_id())},
        {QStringLiteral("buyers_id"), c.strictInteger("buyers_id", t.buyers_id())},
        {QStringLiteral("additions_id"), c.lenientInteger("additions_id", t.additions_id())},
        {QStringLiteral("operations_id"), c.lenientInteger("operations_id", t.operations_id())},
        {QStringLiteral("total"), c.strictDecimal("total", t.total())},
        {QStringLiteral("balance"), c.lenientDecimal("balance", t.balance())},
        {QStringLiteral("localization"), c.text("localization", t.localization())},
        {QStringLiteral("bank_number"), c.text("bank_number", t.bank_number())},
        {QStringLiteral("bank_agency"), c.text("bank_agency", t.bank_agency())},
        {QStringLiteral("bank_account"), c.text("bank_account", t.bank_account())},
        {QStringLiteral("our_number"), c.text("our_number", t.our_number())},
        {QStringLiteral("days_compensation"), c.text("days_compensation", t.days_compensation())},
        {QStringLiteral("title_type"), c.text("title_type", t.title_type())},
        {QStringLiteral("status"), c.text("status", t.status())},
        {QStringLiteral("payment_date"), c.text("payment_date", t.payment_date())},
        {QStringLiteral("due_date"), c.text("due_date", t.due_date())},
        {QStringLiteral("published_date"), c.text("published_date", t.published_date())},
        {QStringLiteral("created_at"), c.text("created_at", t.created_at())},
        {QStringLiteral("updated_at"), c.text("updated_at", t.updated_at())},
        {QStringLiteral("deleted_at"), c.text("deleted_at", t.deleted_at())},
        {QStringLiteral("tax_document"), c.text("buyer", t.buyer())},
    };
}

std::vector<FieldValues> operationRows(const TJSONResult& op, const std::string& taxNumber) {
    const auto* titles = op.operations_titles();
    std::vector<FieldValues> rows;
    // The space reserved is one row for the operation plus one per title, or just one when there
    // is no title list.
    rows.reserve(1 + (titles ? titles->Count() : 0));
    rows.push_back(operationRow(op, taxNumber));
    if (titles)
        for (const binding::TItems* title : titles->Items())
            rows.push_back(titleRow(op, *title));
    return rows;
}

qint32 operationId(const TJSONResult& op) {
    // This raises the same labelled Error as operationRow when the id is not a strict integer.
    return operationConverter(op).strictInteger("id", op.id()).toInt();
}

} // namespace ctavrin::reception
