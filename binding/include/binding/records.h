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
        return FTextos.Ler(F##name);                                                               \
    }                                                                                              \
    void Set##name(std::string_view pValue) {                                                      \
        F##name = FTextos.Guardar(pValue);                                                         \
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
    void CompartilharTextos(const std::shared_ptr<TArenaTextos>& pArena) override {
        FTextos.Compartilhar(pArena);
    }

private:
    TTextosDoRegistro FTextos;
    TTexto Four_number;
    TTexto Fdeleted_at;
    TTexto Fupdated_at;
    TTexto Flocalization;
    TTexto Fbank_account;
    TTexto Fadditions_id;
    TTexto Fbank_agency;
    TTexto Fcreated_at;
    TTexto Fuuid;
    TTexto Ftotal;
    TTexto Foperations_id;
    TTexto Fcompany_id;
    TTexto Fpublished_date;
    TTexto Fdue_date;
    TTexto Fid;
    TTexto Fstatus;
    TTexto Fbuyers_id;
    TTexto Fdays_compensation;
    TTexto Fbalance;
    TTexto Fmerchants_id;
    TTexto Fbank_number;
    TTexto Fpayment_date;
    TTexto Fbuyer;
    TTexto Ftitle_type;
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
    void CompartilharTextos(const std::shared_ptr<TArenaTextos>& pArena) override {
        FTextos.Compartilhar(pArena);
    }

private:
    TTextosDoRegistro FTextos;
    TTexto Fdeleted_at;
    TTexto Fupdated_at;
    std::unique_ptr<TListaItems> Foperations_titles;
    TTexto Ftitles_count;
    TTexto Fadditions_id;
    TTexto Ftitles_total;
    TTexto Fcreated_at;
    TTexto Fuuid;
    TTexto Fcompany_id;
    TTexto Fid;
    TTexto Fstatus;
    TTexto Fmerchants_id;
};

// The operation list that the binder returns: it owns its operation records.
using TListaOperacoes = TObjectList<TJSONResult>;

#undef CTAVRIN_TEXT_PROPERTY

} // namespace ctavrin::binding
