#pragma once
// The operation record TJSONResult and the title record TItems, as the back office's web
// service returns them for one assignor. Every scalar property is text (UTF-8), exactly as
// the service sent it; a new record holds the empty text everywhere and no title list.
// Each property's name is the JSON key it is filled from.
//
// The texts live in an arena (binding/texts.h): the records of one reading share the
// binder's, and a text read from a record (a std::string_view) stays valid while the record
// lives and that property is not written again.

#include "binding/class_description.h"
#include "binding/texts.h"

#include <memory>
#include <string>
#include <string_view>

namespace ctavrin::binding {

// Reader `name()` and setter `Setname(value)` of a text property kept in the field `Fname`.
#define CTAVRIN_TEXT_PROPERTY(name)                                                                \
    std::string_view name() const {                                                                \
        return m_texts.Read(F##name);                                                              \
    }                                                                                              \
    void Set##name(std::string_view value) {                                                       \
        F##name = m_texts.Store(value);                                                            \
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
    void ShareTexts(const std::shared_ptr<TextArena>& arena) override { m_texts.Share(arena); }

private:
    RecordTexts m_texts;
    TextRef Four_number;
    TextRef Fdeleted_at;
    TextRef Fupdated_at;
    TextRef Flocalization;
    TextRef Fbank_account;
    TextRef Fadditions_id;
    TextRef Fbank_agency;
    TextRef Fcreated_at;
    TextRef Fuuid;
    TextRef Ftotal;
    TextRef Foperations_id;
    TextRef Fcompany_id;
    TextRef Fpublished_date;
    TextRef Fdue_date;
    TextRef Fid;
    TextRef Fstatus;
    TextRef Fbuyers_id;
    TextRef Fdays_compensation;
    TextRef Fbalance;
    TextRef Fmerchants_id;
    TextRef Fbank_number;
    TextRef Fpayment_date;
    TextRef Fbuyer;
    TextRef Ftitle_type;
};

// The title list of an operation: it owns its titles once the binder has filled it.
using TTitleList = TObjectList<TItems>;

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
    TTitleList* operations_titles() const { return Foperations_titles.get(); }
    // Takes over `value`; the list held before is released with its titles.
    void Setoperations_titles(std::unique_ptr<TTitleList> value) {
        Foperations_titles = std::move(value);
    }

    static const TClassDescription& ClassDescription();
    const TClassDescription& ClassInfo() const override { return ClassDescription(); }
    void ShareTexts(const std::shared_ptr<TextArena>& arena) override { m_texts.Share(arena); }

private:
    RecordTexts m_texts;
    TextRef Fdeleted_at;
    TextRef Fupdated_at;
    std::unique_ptr<TTitleList> Foperations_titles;
    TextRef Ftitles_count;
    TextRef Fadditions_id;
    TextRef Ftitles_total;
    TextRef Fcreated_at;
    TextRef Fuuid;
    TextRef Fcompany_id;
    TextRef Fid;
    TextRef Fstatus;
    TextRef Fmerchants_id;
};

// The operation list that the binder returns: it owns its operation records.
using TOperationList = TObjectList<TJSONResult>;

#undef CTAVRIN_TEXT_PROPERTY

} // namespace ctavrin::binding
