/*
 * Builds the demo service's JSON answer that lists an assignor's operations with their titles,
 * sending every value as a string or null. operationsAnswer(Portfolio) picks one of two
 * generators. In the first, every value is computed from operation and title ids and indexes. In
 * the second, spreadAnswer draws every value from one mt19937_64 seeded from the tax number. Both
 * pass a writing lambda to operationsAnswer(function), which wraps what it writes and returns the
 * buffer as a string. writeTitle and writeSpreadTitle each write one title object into an
 * operation's operations_titles array, using the money, date and UUID helpers above them.
 */
#include "operations_answer.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace ctavrin::demo {

namespace {

// A stable, realistic-looking UUID for an entity kind and id.
std::string uuidFor(uint64_t kind, uint64_t id) {
    // Seeding a fresh generator from kind and id makes the UUID depend only on that pair, so a
    // given operation (kind 1) or title (kind 2) gets the same uuid on every call.
    std::mt19937_64 gen(kind * 1000003u + id);
    const uint64_t a = gen(), b = gen();
    char buf[40];
    // The fixed "4" and "8" sit in the version and variant positions of a random UUID. The masks
    // take 32, 16 and 12 bits of the first draw and 12 and 48 of the second, giving 36 characters
    // within the 40-byte buffer.
    std::snprintf(buf, sizeof buf,
                  "%08" PRIx64 "-%04" PRIx64 "-4%03" PRIx64 "-8%03" PRIx64 "-%012" PRIx64, a >> 32,
                  (a >> 16) & 0xFFFF, a & 0xFFF, (b >> 48) & 0xFFF, b & uint64_t{0xFFFFFFFFFFFF});
    return buf;
}

std::string money(int64_t cents) {
    char buf[32];
    // Splits cents into reais and a two-digit remainder: 734000 gives "7340.00" and 5 gives
    // "0.05".
    std::snprintf(buf, sizeof buf, "%" PRId64 ".%02" PRId64, cents / 100, cents % 100);
    return buf;
}

std::string date(int dayOffset, bool withTime) {
    // Days from 2026-11-01, kept within two months for simplicity.
    static const int kMonthDays[] = {30, 31, 31};
    // dayOffset % 90 keeps the day within the 92 days of November to January, so the loop stays
    // inside kMonthDays. For example, offset 65 gives day 66. Subtracting November's 30 leaves 36
    // in December, and subtracting December's 31 leaves 5 with the year rolled over, so the result
    // is "2027-01-05".
    int month = 11, year = 2026, day = 1 + dayOffset % 90;
    for (int i = 0; day > kMonthDays[i]; ++i) {
        day -= kMonthDays[i];
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    char buf[32];
    // The time is also derived from the offset: hour 8 to 17, and minute and second from multiples
    // of it, so offset 3 gives 11:21:39.
    if (withTime)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day,
                      8 + dayOffset % 10, (dayOffset * 7) % 60, (dayOffset * 13) % 60);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    return buf;
}

// Indexed by titleId % 5, the same remainder that gives buyers_id 1001 to 1005 in writeTitle, so a
// title's buyer code and document stay paired.
const char* const kBuyerDocuments[] = {"11.222.333/0001-81", "22.333.444/0001-81",
                                       "33.444.555/0001-81", "444.555.666-19",
                                       "55.666.777/0001-81"};
const char* const kLocalizations[] = {"Carteira", "Cobrança Simples", "Banco", "Cartório"};

void writeTitle(JsonWriter& w, int operationId, int titleId, int index, bool unknownBuyer,
                int64_t cents) {
    // An unknown buyer gets code 1999 and a document that is not in kBuyerDocuments, so it matches
    // none of the regular buyers.
    const int buyer = unknownBuyer ? 1999 : 1001 + (titleId % 5);
    w.StartObject();
    w.Key("id"), w.String(std::to_string(titleId));
    w.Key("uuid"), w.String(uuidFor(2, static_cast<uint64_t>(titleId)));
    w.Key("company_id"), w.String(std::to_string(1));
    w.Key("merchants_id"), w.String(std::to_string(77));
    w.Key("buyers_id"), w.String(std::to_string(buyer));
    w.Key("additions_id"), w.String(std::to_string(operationId % 1000));
    w.Key("operations_id"), w.String(std::to_string(operationId));
    w.Key("total"), w.String(money(cents));
    // Every fourth title (index 3, 7, ...) keeps half its total as balance, and the rest are fully
    // open.
    w.Key("balance"), w.String(money(index % 4 == 3 ? cents / 2 : cents));
    w.Key("localization"), w.String(kLocalizations[titleId % 4]);
    w.Key("bank_number"), w.String("341");
    char agency[8], account[16], ourNumber[8];
    // Bank data follows titleId: the agency is 100 + titleId % 900 padded to four digits, the
    // account is five digits with titleId % 10 after the dash, and our_number is the last five
    // digits.
    std::snprintf(agency, sizeof agency, "%04d", 100 + titleId % 900);
    std::snprintf(account, sizeof account, "%05d-%d", 10000 + titleId % 90000, titleId % 10);
    w.Key("bank_agency"), w.String(agency);
    w.Key("bank_account"), w.String(account);
    std::snprintf(ourNumber, sizeof ourNumber, "%05d", titleId % 100000);
    w.Key("our_number"), w.String(ourNumber);
    w.Key("days_compensation"), w.String(std::to_string(index % 3));
    w.Key("status"), w.String("A");
    w.Key("payment_date"), w.Null();
    w.Key("due_date"), w.String(date(30 + index * 7, false));
    w.Key("published_date"), w.String(date(index, false));
    w.Key("created_at"), w.String(date(index, true));
    w.Key("updated_at"), w.String(date(index + 1, true));
    w.Key("deleted_at"), w.Null();
    w.Key("title_type"), w.String(index % 5 == 4 ? "C" : "D");
    w.Key("buyer"), w.String(unknownBuyer ? "99.888.777/0001-00" : kBuyerDocuments[titleId % 5]);
    w.EndObject();
}

// What a spread portfolio draws its drawees, names, banks and places from.
const char* const kDraweeNames[] = {
    "Comercial Andrade Ltda",  "Têxtil Paraná S/A",         "Bazar Zeferino ME",
    "Armazém Lima & Filhos",   "Distribuidora Nogueira",    "Farmácia São Judas",
    "Auto Peças Cavalcanti",   "Supermercado Bom Preço",    "Padaria Pão Dourado",
    "Construtora Alvorada",    "Metalúrgica Santa Rita",    "Papelaria Estrela",
    "Confecções Marisol",      "Madeireira Ipê Roxo",       "Loja Três Irmãos",
    "Mercearia Dona Cida",     "Transportes Rodovale",      "Agropecuária Campo Verde",
    "Ótica Visão Clara",       "Calçados Passo Firme",      "Eletrônica Faísca",
    "Drogaria Vida Nova",      "Restaurante Sabor Mineiro", "Material de Construção Forte",
    "Livraria Cultura Viva",   "Açougue Boi Gordo",         "Pet Shop Amigo Fiel",
    "Gráfica Impressa Já",     "Vidraçaria Cristal",        "Móveis Aconchego",
    "Hortifruti Colheita",     "Informática Byte Certo",    "Sorveteria Polo Norte",
    "Serralheria Ferro Forte", "Laticínios Serra Azul",     "Oficina Mecânica Dois Irmãos",
    "Bicicletaria Pedal",      "Floricultura Jardim",       "Tintas Arco-Íris",
    "Brinquedos Pião",
};
const char* const kBanks[] = {"001", "033", "104", "237", "341", "422", "748", "756"};
const char* const kSpreadLocalizations[] = {"Carteira", "Cobrança Simples", "Banco", "Cartório",
                                            "Protesto", "Desconto",         "Caução"};

// A document of a drawee: a CNPJ or, one time in four, a CPF, punctuated as the service
// sends it (the check digits are not checked on the way in).
std::string draweeDocument(std::mt19937_64& random) {
    std::uniform_int_distribution<int> digit(0, 9);
    std::string d;
    // One draw picks a CPF (11 digits) or a CNPJ (14 digits), then each digit is drawn separately
    // before punctuation.
    const bool cpf = random() % 4 == 0;
    for (int i = 0; i < (cpf ? 11 : 14); ++i)
        d += static_cast<char>('0' + digit(random));
    if (cpf)
        return d.substr(0, 3) + "." + d.substr(3, 3) + "." + d.substr(6, 3) + "-" + d.substr(9);
    return d.substr(0, 2) + "." + d.substr(2, 3) + "." + d.substr(5, 3) + "/" + d.substr(8, 4) +
           "-" + d.substr(12);
}

// A day of 2026 (0 to 364) as "2026-MM-DD", with a time of day when one is given.
std::string dayOf2026(int day, int secondOfDay = -1) {
    static const int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int month = 0;
    // day wraps at 365, so a due date past the year's end falls back into 2026; for example, day
    // 558 becomes 193, which is "2026-07-13". The default -1 stays negative under %, which selects
    // the date-only form.
    day %= 365;
    secondOfDay %= 86400;
    while (day >= kMonthDays[month])
        day -= kMonthDays[month++];
    char buf[64];
    if (secondOfDay < 0)
        std::snprintf(buf, sizeof buf, "2026-%02d-%02d", month + 1, day + 1);
    else
        std::snprintf(buf, sizeof buf, "2026-%02d-%02d %02d:%02d:%02d", month + 1, day + 1,
                      secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60);
    return buf;
}

// One drawee of a spread portfolio: its code, document and name.
struct Drawee {
    int code = 0;
    std::string document;
    const char* name = "";
};

// An amount in cents as a real portfolio's: most a few hundred or thousand reais, some far
// more, always with cents.
int64_t spreadCents(std::mt19937_64& random) {
    // Draws an amount in reais with a median of e^7.5 (about 1808) and a long upper tail from
    // sigma 1.2. The clamp keeps the result between 10.00 and 5,000,000.00.
    std::lognormal_distribution<double> amount(7.5, 1.2);
    return std::clamp<int64_t>(static_cast<int64_t>(amount(random) * 100.0), 1000, 500'000'000);
}

void writeSpreadTitle(JsonWriter& w, std::mt19937_64& random, const std::vector<Drawee>& drawees,
                      int operationId, int merchant, int titleId, int day, int64_t cents) {
    // Each random() call advances the single generator shared with spreadAnswer. Adding, removing
    // or reordering a draw here therefore changes every later value for the same tax number.
    const Drawee& drawee = drawees[random() % drawees.size()];
    std::uniform_int_distribution<int> second(7 * 3600, 19 * 3600);
    // The issue date falls 0 to 19 days before the operation day but never before day 0, which
    // dayOf2026 needs. The due date falls 15 to 194 days after the operation day.
    const int issued = std::max(0, day - static_cast<int>(random() % 20));
    const int due = day + 15 + static_cast<int>(random() % 180);
    w.StartObject();
    w.Key("id"), w.String(std::to_string(titleId));
    w.Key("uuid"), w.String(uuidFor(random(), random()));
    w.Key("company_id"), w.String("1");
    w.Key("merchants_id"), w.String(std::to_string(merchant));
    w.Key("buyers_id"), w.String(std::to_string(drawee.code));
    w.Key("additions_id"), w.String(std::to_string(operationId % 1000));
    w.Key("operations_id"), w.String(std::to_string(operationId));
    w.Key("total"), w.String(money(cents));
    // Half the titles are partly paid, keeping 0 to 99 percent of the total as balance; for
    // example, 250000 cents at 40 gives "1000.00".
    const bool partial = random() % 2 == 0;
    w.Key("balance"),
        w.String(money(partial ? cents * static_cast<int64_t>(random() % 100) / 100 : cents));
    w.Key("localization"),
        w.String(kSpreadLocalizations[random() % std::size(kSpreadLocalizations)]);
    w.Key("bank_number"), w.String(kBanks[random() % std::size(kBanks)]);
    char agency[8], account[16], ourNumber[8];
    std::snprintf(agency, sizeof agency, "%04d", static_cast<int>(random() % 10000));
    // %0*d takes its width, 5 to 8, from the argument. A seven-digit number with the dash and
    // check digit still fits the 16 bytes.
    std::snprintf(account, sizeof account, "%0*d-%d", 5 + static_cast<int>(random() % 4),
                  static_cast<int>(random() % 10000000), static_cast<int>(random() % 10));
    std::snprintf(ourNumber, sizeof ourNumber, "%05d", static_cast<int>(random() % 100000));
    w.Key("bank_agency"), w.String(agency);
    w.Key("bank_account"), w.String(account);
    w.Key("our_number"), w.String(ourNumber);
    w.Key("days_compensation"), w.String(std::to_string(random() % 4));
    w.Key("status"), w.String(random() % 10 == 0 ? "B" : "A");
    // About one title in three gets a payment date up to nine days before its due date.
    if (random() % 3 == 0)
        w.Key("payment_date"), w.String(dayOf2026(due - static_cast<int>(random() % 10)));
    else
        w.Key("payment_date"), w.Null();
    w.Key("due_date"), w.String(dayOf2026(due));
    w.Key("published_date"), w.String(dayOf2026(issued));
    w.Key("created_at"), w.String(dayOf2026(day, second(random)));
    w.Key("updated_at"), w.String(dayOf2026(day + static_cast<int>(random() % 3), second(random)));
    w.Key("deleted_at"), w.Null();
    w.Key("title_type"), w.String(random() % 5 == 0 ? "C" : "D");
    w.Key("buyer"), w.String(drawee.document);
    w.Key("buyer_name"), w.String(drawee.name);
    w.EndObject();
}

int64_t titleCents(int titleId) {
    // The amount depends only on the id and ranges from 150.00 to 24,149.99. For example, title
    // 1000 gives 7919000 % 2400000 = 719000, plus 15000, which is 734000 cents ("7340.00").
    return 15000 + (static_cast<int64_t>(titleId) * 7919) % 2400000;
}

// A portfolio of spread values (Portfolio::spread).
std::string spreadAnswer(const Portfolio& p) {
    // The same portfolio each time: the generator's seed is the assignor's.
    std::mt19937_64 random(std::hash<std::string>{}(p.taxNumber));
    // std::hash on a string need only agree within one run of a program, so another build or
    // standard library may produce another portfolio. The pool of 3000 drawees, coded 1001 to
    // 4000, is drawn before any operation. Their names come from the 40 in kDraweeNames, so names
    // repeat across codes.
    std::vector<Drawee> drawees;
    for (int i = 0; i < 3000; ++i)
        drawees.push_back(
            {1001 + i, draweeDocument(random), kDraweeNames[random() % std::size(kDraweeNames)]});
    // Ids grow, with the gaps of other assignors' operations and titles between them.
    int titleId = p.firstOperationId * 10;
    // After the first operation, each operation id grows by 1 to 8. Title ids start at ten times
    // the first operation id and grow by 1 to 30 per title, continuing across operations without
    // restarting.
    int operationId = p.firstOperationId;
    std::uniform_int_distribution<int> second(7 * 3600, 19 * 3600);
    return operationsAnswer([&](JsonWriter& w) {
        for (int i = 0; i < p.operations; ++i) {
            if (i > 0)
                operationId += 1 + static_cast<int>(random() % 8);
            const int titles = p.titlesPerOperation;
            const int merchant = 1 + static_cast<int>(random() % 400);
            // Operations spread evenly over the year; with 100 operations, operation 50 falls on
            // day 182. The 64-bit product keeps i * 365 from overflowing.
            const int day =
                static_cast<int>(static_cast<int64_t>(i) * 365 / std::max(1, p.operations));
            std::vector<int64_t> cents;
            int64_t total = 0;
            // Amounts are drawn before the operation object is written, so titles_total (the sum
            // of the titles' totals) can precede the titles themselves.
            for (int j = 0; j < titles; ++j)
                total += cents.emplace_back(spreadCents(random));
            w.StartObject();
            w.Key("id"), w.String(std::to_string(operationId));
            w.Key("uuid"), w.String(uuidFor(random(), random()));
            w.Key("company_id"), w.String("1");
            w.Key("merchants_id"), w.String(std::to_string(merchant));
            w.Key("additions_id"), w.String(std::to_string(operationId % 1000));
            w.Key("titles_count"), w.String(std::to_string(titles));
            w.Key("titles_total"), w.String(money(total));
            w.Key("status"), w.String("P");
            const std::string created = dayOf2026(day, second(random));
            w.Key("created_at"), w.String(created);
            w.Key("updated_at"), w.String(created);
            w.Key("deleted_at"), w.Null();
            w.Key("operations_titles");
            w.StartArray();
            for (int j = 0; j < titles; ++j) {
                titleId += 1 + static_cast<int>(random() % 30);
                writeSpreadTitle(w, random, drawees, operationId, merchant, titleId, day,
                                 cents[static_cast<size_t>(j)]);
            }
            w.EndArray();
            w.EndObject();
        }
    });
}

} // namespace

// The callback runs once, between the inner array's start and end. Every StartObject or StartArray
// it writes needs its matching end for the buffer to hold complete JSON.
std::string operationsAnswer(const std::function<void(JsonWriter&)>& writeOperations) {
    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartObject();
    w.Key("data");
    w.StartArray();
    w.StartArray();
    writeOperations(w);
    w.EndArray();
    w.EndArray();
    w.EndObject();
    return {buffer.GetString(), buffer.GetSize()};
}

std::string operationsAnswer(const Portfolio& p) {
    // Spread portfolios take the seeded-generator path. The code below computes every value from
    // ids and indexes alone.
    if (p.spread)
        return spreadAnswer(p);
    return operationsAnswer([&](JsonWriter& w) {
        for (int i = 0; i < p.operations; ++i) {
            // Operation ids are consecutive, and each operation's titles start at operationId *
            // 1000. These ranges stay apart as long as titlesPerOperation is at most 1000.
            const int operationId = p.firstOperationId + i;
            // The second sample assignor's last operation has no titles yet.
            const int titles = (p.taxNumber == "98765432000198" && i == p.operations - 1)
                                   ? 0
                                   : p.titlesPerOperation;
            const int firstTitle = operationId * 1000;
            // The total and each title both use titleCents on the same id, so titles_total equals
            // the sum of the title totals. An operation with no titles reports "0.00" and an empty
            // array.
            int64_t total = 0;
            for (int j = 0; j < titles; ++j)
                total += titleCents(firstTitle + j);
            w.StartObject();
            w.Key("id"), w.String(std::to_string(operationId));
            w.Key("uuid"), w.String(uuidFor(1, static_cast<uint64_t>(operationId)));
            w.Key("company_id"), w.String(std::to_string(1));
            w.Key("merchants_id"), w.String(std::to_string(77));
            w.Key("additions_id"), w.String(std::to_string(operationId % 1000));
            w.Key("titles_count"), w.String(std::to_string(titles));
            w.Key("titles_total"), w.String(money(total));
            w.Key("status"), w.String("P");
            // The operation's date comes from its index through date(), so dates repeat every 90
            // operations.
            w.Key("created_at"), w.String(date(i, true));
            w.Key("updated_at"), w.String(date(i, true));
            w.Key("deleted_at"), w.Null();
            w.Key("operations_titles");
            w.StartArray();
            for (int j = 0; j < titles; ++j) {
                // Only in portfolios with fewer than 100 operations does the last title of the
                // first operation get the unknown buyer.
                const bool unknownBuyer = i == 0 && j == titles - 1 && p.operations < 100;
                writeTitle(w, operationId, firstTitle + j, j, unknownBuyer,
                           titleCents(firstTitle + j));
            }
            w.EndArray();
            w.EndObject();
        }
    });
}

} // namespace ctavrin::demo
