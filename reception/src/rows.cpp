#include "reception/rows.h"

#include "binding/records.h"
#include "common/text.h"
#include "reception/conversions.h"
#include "reception/errors.h"

#include <QString>
#include <QVariant>

#include <string_view>
#include <utility>

namespace ctavrin::reception {

namespace {

using binding::TItems;
using binding::TJSONResult;

QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Conversions that name what they were converting when they fail, so that the user can
// find the operation or title the service sent wrong.
class Converter {
public:
    explicit Converter(std::string where) : m_where(std::move(where)) {}

    QVariant strictInteger(const char* field, std::string_view value) const {
        return guard(field, [&] { return QVariant(reception::strictInteger(value)); });
    }
    QVariant strictDecimal(const char* field, std::string_view value) const {
        return guard(field, [&] { return QVariant(reception::strictDecimal(value)); });
    }
    QVariant lenientInteger(const char* field, std::string_view value) const {
        return guard(field, [&] { return QVariant(reception::lenientInteger(value)); });
    }
    QVariant lenientDecimal(const char* field, std::string_view value) const {
        return guard(field, [&] { return QVariant(reception::lenientDecimal(value)); });
    }

private:
    template <class F> QVariant guard(const char* field, F&& convert) const {
        try {
            return convert();
        } catch (const Error& e) {
            throw Error(m_where + ", " + field + ": " + e.what());
        }
    }
    std::string m_where;
};

Converter operationConverter(const TJSONResult& op) {
    return Converter("Operação " + printable(op.id()));
}

} // namespace

TFieldValues operationRow(const TJSONResult& op, const std::string& taxNumber) {
    const Converter c = operationConverter(op);
    return {
        {QStringLiteral("id"), c.strictInteger("id", op.id())},
        {QStringLiteral("uuid"), text(op.uuid())},
        {QStringLiteral("company_id"), c.strictInteger("company_id", op.company_id())},
        {QStringLiteral("merchants_id"), c.strictInteger("merchants_id", op.merchants_id())},
        {QStringLiteral("titles_count"), c.strictInteger("titles_count", op.titles_count())},
        {QStringLiteral("titles_total"), c.strictDecimal("titles_total", op.titles_total())},
        {QStringLiteral("status"), text(op.status())},
        {QStringLiteral("created_at"), text(op.created_at())},
        {QStringLiteral("updated_at"), text(op.updated_at())},
        {QStringLiteral("deleted_at"), text(op.deleted_at())},
        {QStringLiteral("tax_document"), text(taxNumber)},
    };
}

TFieldValues titleRow(const TJSONResult& op, const TItems& t) {
    const Converter c("Operação " + printable(op.id()) + ", título " + printable(t.id()));
    return {
        {QStringLiteral("id"), c.strictInteger("id", t.id())},
        {QStringLiteral("uuid"), text(t.uuid())},
        {QStringLiteral("company_id"), c.strictInteger("company_id", t.company_id())},
        {QStringLiteral("merchants_id"), c.strictInteger("merchants_id", t.merchants_id())},
        {QStringLiteral("buyers_id"), c.strictInteger("buyers_id", t.buyers_id())},
        {QStringLiteral("additions_id"), c.lenientInteger("additions_id", t.additions_id())},
        {QStringLiteral("operations_id"), c.lenientInteger("operations_id", t.operations_id())},
        {QStringLiteral("total"), c.strictDecimal("total", t.total())},
        {QStringLiteral("balance"), c.lenientDecimal("balance", t.balance())},
        {QStringLiteral("localization"), text(t.localization())},
        {QStringLiteral("bank_number"), text(t.bank_number())},
        {QStringLiteral("bank_agency"), text(t.bank_agency())},
        {QStringLiteral("bank_account"), text(t.bank_account())},
        {QStringLiteral("our_number"), text(t.our_number())},
        {QStringLiteral("days_compensation"), text(t.days_compensation())},
        {QStringLiteral("title_type"), text(t.title_type())},
        {QStringLiteral("status"), text(t.status())},
        {QStringLiteral("payment_date"), text(t.payment_date())},
        {QStringLiteral("due_date"), text(t.due_date())},
        {QStringLiteral("published_date"), text(t.published_date())},
        {QStringLiteral("created_at"), text(t.created_at())},
        {QStringLiteral("updated_at"), text(t.updated_at())},
        {QStringLiteral("deleted_at"), text(t.deleted_at())},
        {QStringLiteral("tax_document"), text(t.buyer())},
    };
}

qint32 operationId(const TJSONResult& op) {
    return operationConverter(op).strictInteger("id", op.id()).toInt();
}

} // namespace ctavrin::reception
