/*
 * Describes the two record classes the binder fills, each built once on first call as a
 * function-local static. Each description holds the class name, a factory lambda and the JSON keys
 * bound to getter and setter pairs. TItems holds text properties only. TJSONResult adds
 * operations_titles, a list of TTitleList elements. The binding pass looks keys up here, creates
 * instances through CriarObjetoRTTI, which calls Create on a description, and names records in
 * messages by these class names.
 */
#include "binding/records.h"

namespace ctavrin::binding {

// A key missing from this list is skipped whole by the pass, except one named data in any letter
// case. When a text reaches the pass with U+0000, CaractereNulo looks up "id" here to name the
// record, using it only if it is of kind Text and already nonempty.
const TClassDescription& TItems::ClassDescription() {
    // The name "TItems" must stay as written: NomeDoObjeto compares it to word such a record as a
    // title in the U+0000 message.
    static const TClassDescription description(
        "TItems", []() -> std::unique_ptr<TObject> { return std::make_unique<TItems>(); },
        {
            TextProperty<TItems, &TItems::id, &TItems::Setid>("id"),
            TextProperty<TItems, &TItems::uuid, &TItems::Setuuid>("uuid"),
            TextProperty<TItems, &TItems::company_id, &TItems::Setcompany_id>("company_id"),
            TextProperty<TItems, &TItems::merchants_id, &TItems::Setmerchants_id>("merchants_id"),
            TextProperty<TItems, &TItems::buyers_id, &TItems::Setbuyers_id>("buyers_id"),
            TextProperty<TItems, &TItems::additions_id, &TItems::Setadditions_id>("additions_id"),
            TextProperty<TItems, &TItems::operations_id, &TItems::Setoperations_id>(
                "operations_id"),
            TextProperty<TItems, &TItems::total, &TItems::Settotal>("total"),
            TextProperty<TItems, &TItems::balance, &TItems::Setbalance>("balance"),
            TextProperty<TItems, &TItems::localization, &TItems::Setlocalization>("localization"),
            TextProperty<TItems, &TItems::bank_number, &TItems::Setbank_number>("bank_number"),
            TextProperty<TItems, &TItems::bank_agency, &TItems::Setbank_agency>("bank_agency"),
            TextProperty<TItems, &TItems::bank_account, &TItems::Setbank_account>("bank_account"),
            TextProperty<TItems, &TItems::our_number, &TItems::Setour_number>("our_number"),
            TextProperty<TItems, &TItems::days_compensation, &TItems::Setdays_compensation>(
                "days_compensation"),
            TextProperty<TItems, &TItems::status, &TItems::Setstatus>("status"),
            TextProperty<TItems, &TItems::payment_date, &TItems::Setpayment_date>("payment_date"),
            TextProperty<TItems, &TItems::due_date, &TItems::Setdue_date>("due_date"),
            TextProperty<TItems, &TItems::published_date, &TItems::Setpublished_date>(
                "published_date"),
            TextProperty<TItems, &TItems::created_at, &TItems::Setcreated_at>("created_at"),
            TextProperty<TItems, &TItems::updated_at, &TItems::Setupdated_at>("updated_at"),
            TextProperty<TItems, &TItems::deleted_at, &TItems::Setdeleted_at>("deleted_at"),
            TextProperty<TItems, &TItems::title_type, &TItems::Settitle_type>("title_type"),
            TextProperty<TItems, &TItems::buyer, &TItems::Setbuyer>("buyer"),
        });
    // The same static instance is returned on every call, so the class and property pointers that
    // the pass keeps in its frames stay valid for the whole reading.
    return description;
}

// When the pass reads the key operations_titles, TratarPropriedadeClasse stores a new TTitleList
// in place of what the property held and makes the list own its elements. It then pushes a list
// frame whose class comes from ElementClass, so each object in that array becomes one appended
// element.
const TClassDescription& TJSONResult::ClassDescription() {
    // "TJSONResult" is the name NomeDoObjeto matches to call such a record an operation in
    // messages.
    static const TClassDescription description(
        "TJSONResult", []() -> std::unique_ptr<TObject> { return std::make_unique<TJSONResult>(); },
        {
            TextProperty<TJSONResult, &TJSONResult::id, &TJSONResult::Setid>("id"),
            TextProperty<TJSONResult, &TJSONResult::uuid, &TJSONResult::Setuuid>("uuid"),
            TextProperty<TJSONResult, &TJSONResult::company_id, &TJSONResult::Setcompany_id>(
                "company_id"),
            TextProperty<TJSONResult, &TJSONResult::merchants_id, &TJSONResult::Setmerchants_id>(
                "merchants_id"),
            TextProperty<TJSONResult, &TJSONResult::additions_id, &TJSONResult::Setadditions_id>(
                "additions_id"),
            TextProperty<TJSONResult, &TJSONResult::titles_count, &TJSONResult::Settitles_count>(
                "titles_count"),
            TextProperty<TJSONResult, &TJSONResult::titles_total, &TJSONResult::Settitles_total>(
                "titles_total"),
            TextProperty<TJSONResult, &TJSONResult::status, &TJSONResult::Setstatus>("status"),
            TextProperty<TJSONResult, &TJSONResult::created_at, &TJSONResult::Setcreated_at>(
                "created_at"),
            TextProperty<TJSONResult, &TJSONResult::updated_at, &TJSONResult::Setupdated_at>(
                "updated_at"),
            TextProperty<TJSONResult, &TJSONResult::deleted_at, &TJSONResult::Setdeleted_at>(
                "deleted_at"),
            ObjectProperty<TJSONResult, TTitleList, &TJSONResult::operations_titles,
                           &TJSONResult::Setoperations_titles>("operations_titles",
                                                               TPropertyKind::ObjectList),
        });
    // A scalar under operations_titles leaves the new, empty list in place, and nested arrays
    // after its value are skipped whole.
    return description;
}

} // namespace ctavrin::binding
