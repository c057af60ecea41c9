#pragma once
// The operation record TJSONResult and the title record TItems, as the back office's web
// service returns them for one assignor. Every scalar property is text (UTF-8), exactly as
// the service sent it; a new record holds the empty text everywhere and no title list.
// Each property's name is the JSON key it is filled from.

#include "binding/class_description.h"

#include <memory>
#include <string>

namespace ctavrin::binding {

// Reader `name()` and setter `Setname(value)` of a text property kept in the field `Fname`.
#define CTAVRIN_TEXT_PROPERTY(name)                                                                \
    const std::string& name() const {                                                              \
        return F##name;                                                                            \
    }                                                                                              \
    void Set##name(std::string pValue) {                                                           \
        F##name = std::move(pValue);                                                               \
    }

// One receivable title of an operation.
class TItems final : public TObject {
public:
    CTAVRIN_TEXT_PROPERTY(id)
    CTAVRIN_TEXT_PROPERTY(uuid)
    CTAVRIN_TEXT_PROPERTY(company_id)
    CTAVRIN_TEXT_PROPERTY(merchants_id)
    CTAVRIN_TEXT_PROPERTY(buyers_id)
    CTAVRIN_TEXT_PROPERTY(additions_id)
    CTAVRIN_TEXT_PROPERTY(operations_id)
    CTAVRIN_TEXT_PROPERTY(total)
    CTAVRIN_TEXT_PROPERTY(balance)
    CTAVRIN_TEXT_PROPERTY(localization)
    CTAVRIN_TEXT_PROPERTY(bank_number)
    CTAVRIN_TEXT_PROPERTY(bank_agency)
    CTAVRIN_TEXT_PROPERTY(bank_account)
    CTAVRIN_TEXT_PROPERTY(our_number)
    CTAVRIN_TEXT_PROPERTY(days_compensation)
    CTAVRIN_TEXT_PROPERTY(status)
    CTAVRIN_TEXT_PROPERTY(payment_date)
    CTAVRIN_TEXT_PROPERTY(due_date)
    CTAVRIN_TEXT_PROPERTY(published_date)
    CTAVRIN_TEXT_PROPERTY(created_at)
    CTAVRIN_TEXT_PROPERTY(updated_at)
    CTAVRIN_TEXT_PROPERTY(deleted_at)
    CTAVRIN_TEXT_PROPERTY(title_type)
    CTAVRIN_TEXT_PROPERTY(buyer)

    static const TClassDescription& ClassDescription();
    const TClassDescription& ClassInfo() const override { return ClassDescription(); }

private:
    std::string Four_number;
    std::string Fdeleted_at;
    std::string Fupdated_at;
    std::string Flocalization;
    std::string Fbank_account;
    std::string Fadditions_id;
    std::string Fbank_agency;
    std::string Fcreated_at;
    std::string Fuuid;
    std::string Ftotal;
    std::string Foperations_id;
    std::string Fcompany_id;
    std::string Fpublished_date;
    std::string Fdue_date;
    std::string Fid;
    std::string Fstatus;
    std::string Fbuyers_id;
    std::string Fdays_compensation;
    std::string Fbalance;
    std::string Fmerchants_id;
    std::string Fbank_number;
    std::string Fpayment_date;
    std::string Fbuyer;
    std::string Ftitle_type;
};

// The title list of an operation: it owns its titles once the binder has filled it.
using TListaItems = TObjectList<TItems>;

// One operation of the assignor, with its titles.
class TJSONResult final : public TObject {
public:
    CTAVRIN_TEXT_PROPERTY(id)
    CTAVRIN_TEXT_PROPERTY(uuid)
    CTAVRIN_TEXT_PROPERTY(company_id)
    CTAVRIN_TEXT_PROPERTY(merchants_id)
    CTAVRIN_TEXT_PROPERTY(additions_id)
    CTAVRIN_TEXT_PROPERTY(titles_count)
    CTAVRIN_TEXT_PROPERTY(titles_total)
    CTAVRIN_TEXT_PROPERTY(status)
    CTAVRIN_TEXT_PROPERTY(created_at)
    CTAVRIN_TEXT_PROPERTY(updated_at)
    CTAVRIN_TEXT_PROPERTY(deleted_at)

    // The operation's title list, or nullptr when the record has none. The record owns it.
    TListaItems* operations_titles() const { return Foperations_titles.get(); }
    // Takes over pValue; the list held before is released with its titles.
    void Setoperations_titles(std::unique_ptr<TListaItems> pValue) {
        Foperations_titles = std::move(pValue);
    }

    static const TClassDescription& ClassDescription();
    const TClassDescription& ClassInfo() const override { return ClassDescription(); }

private:
    std::string Fdeleted_at;
    std::string Fupdated_at;
    std::unique_ptr<TListaItems> Foperations_titles;
    std::string Ftitles_count;
    std::string Fadditions_id;
    std::string Ftitles_total;
    std::string Fcreated_at;
    std::string Fuuid;
    std::string Fcompany_id;
    std::string Fid;
    std::string Fstatus;
    std::string Fmerchants_id;
};

// The operation list that the binder returns: it owns its operation records.
using TListaOperacoes = TObjectList<TJSONResult>;

#undef CTAVRIN_TEXT_PROPERTY

} // namespace ctavrin::binding
