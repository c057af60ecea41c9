#include "demo_service.h"

#include <httplib.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <stdexcept>

namespace ctavrin::demo {

namespace {

constexpr const char* kBase = "/api/v1";

// A stable, realistic-looking UUID for an entity kind and id.
std::string uuidFor(uint64_t kind, uint64_t id) {
    std::mt19937_64 gen(kind * 1000003u + id);
    const uint64_t a = gen(), b = gen();
    char buf[40];
    std::snprintf(buf, sizeof buf,
                  "%08" PRIx64 "-%04" PRIx64 "-4%03" PRIx64 "-8%03" PRIx64 "-%012" PRIx64, a >> 32,
                  (a >> 16) & 0xFFFF, a & 0xFFF, (b >> 48) & 0xFFF, b & uint64_t{0xFFFFFFFFFFFF});
    return buf;
}

std::string money(int64_t cents) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%" PRId64 ".%02" PRId64, cents / 100, cents % 100);
    return buf;
}

std::string date(int dayOffset, bool withTime) {
    // Days from 2026-11-01, kept within two months for simplicity.
    static const int monthDays[] = {30, 31, 31};
    int month = 11, year = 2026, day = 1 + dayOffset % 90;
    for (int i = 0; day > monthDays[i]; ++i) {
        day -= monthDays[i];
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    char buf[32];
    if (withTime)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day,
                      8 + dayOffset % 10, (dayOffset * 7) % 60, (dayOffset * 13) % 60);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
    return buf;
}

const char* const kBuyerDocuments[] = {"11.222.333/0001-81", "22.333.444/0001-81",
                                       "33.444.555/0001-81", "444.555.666-19",
                                       "55.666.777/0001-81"};
const char* const kLocalizations[] = {"Carteira", "Cobrança Simples", "Banco", "Cartório"};

// The service sends every value as a string (or null), numbers included.
using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// The operations' answer, {"data":[[...]]}, with the operations `writeOperations` writes.
std::string operationsAnswer(const std::function<void(Writer&)>& writeOperations) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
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

void writeTitle(Writer& w, int operationId, int titleId, int index, bool unknownBuyer,
                int64_t cents) {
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
    w.Key("balance"), w.String(money(index % 4 == 3 ? cents / 2 : cents));
    w.Key("localization"), w.String(kLocalizations[titleId % 4]);
    w.Key("bank_number"), w.String("341");
    char agency[8], account[16], ourNumber[8];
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
    static const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int month = 0;
    day %= 365;
    secondOfDay %= 86400;
    while (day >= monthDays[month])
        day -= monthDays[month++];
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
    std::lognormal_distribution<double> amount(7.5, 1.2);
    return std::clamp<int64_t>(static_cast<int64_t>(amount(random) * 100.0), 1000, 500'000'000);
}

void writeSpreadTitle(Writer& w, std::mt19937_64& random, const std::vector<Drawee>& drawees,
                      int operationId, int merchant, int titleId, int day, int64_t cents) {
    const Drawee& drawee = drawees[random() % drawees.size()];
    std::uniform_int_distribution<int> second(7 * 3600, 19 * 3600);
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
    const bool partial = random() % 2 == 0;
    w.Key("balance"),
        w.String(money(partial ? cents * static_cast<int64_t>(random() % 100) / 100 : cents));
    w.Key("localization"),
        w.String(kSpreadLocalizations[random() % std::size(kSpreadLocalizations)]);
    w.Key("bank_number"), w.String(kBanks[random() % std::size(kBanks)]);
    char agency[8], account[16], ourNumber[8];
    std::snprintf(agency, sizeof agency, "%04d", static_cast<int>(random() % 10000));
    std::snprintf(account, sizeof account, "%0*d-%d", 5 + static_cast<int>(random() % 4),
                  static_cast<int>(random() % 10000000), static_cast<int>(random() % 10));
    std::snprintf(ourNumber, sizeof ourNumber, "%05d", static_cast<int>(random() % 100000));
    w.Key("bank_agency"), w.String(agency);
    w.Key("bank_account"), w.String(account);
    w.Key("our_number"), w.String(ourNumber);
    w.Key("days_compensation"), w.String(std::to_string(random() % 4));
    w.Key("status"), w.String(random() % 10 == 0 ? "B" : "A");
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

// Whether an Accept-Encoding value takes gzip: "gzip" (or "x-gzip") among its codings, or
// else "*", without a weight of zero ("gzip;q=0" refuses it).
bool takesGzip(const std::string& acceptEncoding) {
    std::optional<bool> gzip;
    std::optional<bool> any;
    std::size_t at = 0;
    while (at < acceptEncoding.size()) {
        const std::size_t end = std::min(acceptEncoding.find(',', at), acceptEncoding.size());
        std::string item = acceptEncoding.substr(at, end - at);
        at = end + 1;
        std::erase_if(item, [](unsigned char c) { return std::isspace(c) != 0; });
        std::transform(item.begin(), item.end(), item.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const std::size_t semicolon = std::min(item.find(';'), item.size());
        const std::string coding = item.substr(0, semicolon);
        const std::size_t weight = item.find(";q=", semicolon);
        // A weight is 0 to 1 with up to three decimals: above zero when a digit is not 0.
        const bool taken = weight == std::string::npos ||
                           item.find_first_of("123456789", weight) != std::string::npos;
        if (coding == "gzip" || coding == "x-gzip")
            gzip = taken;
        else if (coding == "*")
            any = taken;
    }
    return gzip.value_or(any.value_or(false));
}

int64_t titleCents(int titleId) {
    return 15000 + (static_cast<int64_t>(titleId) * 7919) % 2400000;
}

} // namespace

std::string gzipped(const std::string& text) {
    z_stream stream{};
    // 15 bits of window, plus 16: a gzip header and trailer around the deflate data.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        throw std::runtime_error("demo service: zlib cannot start");
    std::string out(deflateBound(&stream, text.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("demo service: zlib cannot compress the response");
    return out;
}

DemoService::DemoService(std::string email, std::string password)
    : m_email(std::move(email)), m_password(std::move(password)) {}

DemoService::~DemoService() {
    stop();
}

void DemoService::addSampleAssignors() {
    addAssignor({3, 4, 5001, "12345678000195"});
    addAssignor({2, 3, 6001, "98765432000198"});
    addAssignor({1, 2, 7001, "12345678909"});
    addAssignor({2, 2, 8001, "12ABC34501DE35"});
}

void DemoService::addAssignor(const Portfolio& portfolio) {
    m_portfolios[portfolio.taxNumber] = portfolio;
    std::lock_guard lock(m_bodiesMutex);
    m_bodies.erase(portfolio.taxNumber);
    m_gzipBodies.erase(portfolio.taxNumber);
}

std::vector<std::string> DemoService::queryPaths() const {
    std::lock_guard lock(m_mutex);
    return m_queryPaths;
}

std::string DemoService::operationsJson(const std::string& taxNumber) const {
    const auto body = operationsBody(taxNumber);
    return body ? *body : std::string();
}

std::string DemoService::operationsGzip(const std::string& taxNumber) const {
    const auto body = operationsBody(taxNumber, true);
    return body ? *body : std::string();
}

std::shared_ptr<const std::string> DemoService::operationsBody(const std::string& taxNumber,
                                                               bool gzip) const {
    const auto it = m_portfolios.find(taxNumber);
    if (it == m_portfolios.end())
        return nullptr;
    // A large portfolio takes a while to write out and to compress: each form is made once
    // and kept, so that a query costs the service no more than sending it, as the real
    // service's would.
    std::lock_guard lock(m_bodiesMutex);
    auto& body = m_bodies[taxNumber];
    if (!body)
        body = std::make_shared<const std::string>(buildOperationsJson(it->second));
    if (!gzip)
        return body;
    auto& compressed = m_gzipBodies[taxNumber];
    if (!compressed)
        compressed = std::make_shared<const std::string>(gzipped(*body));
    return compressed;
}

std::string DemoService::buildOperationsJson(const Portfolio& p) {
    if (p.spread)
        return buildSpreadJson(p);
    return operationsAnswer([&](Writer& w) {
        for (int i = 0; i < p.operations; ++i) {
            const int operationId = p.firstOperationId + i;
            // The second sample assignor's last operation has no titles yet.
            const int titles = (p.taxNumber == "98765432000198" && i == p.operations - 1)
                                   ? 0
                                   : p.titlesPerOperation;
            const int firstTitle = operationId * 1000;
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
            w.Key("created_at"), w.String(date(i, true));
            w.Key("updated_at"), w.String(date(i, true));
            w.Key("deleted_at"), w.Null();
            w.Key("operations_titles");
            w.StartArray();
            for (int j = 0; j < titles; ++j) {
                const bool unknownBuyer = i == 0 && j == titles - 1 && p.operations < 100;
                writeTitle(w, operationId, firstTitle + j, j, unknownBuyer,
                           titleCents(firstTitle + j));
            }
            w.EndArray();
            w.EndObject();
        }
    });
}

std::string DemoService::buildSpreadJson(const Portfolio& p) {
    // The same portfolio each time: the generator's seed is the assignor's.
    std::mt19937_64 random(std::hash<std::string>{}(p.taxNumber));
    std::vector<Drawee> drawees;
    for (int i = 0; i < 3000; ++i)
        drawees.push_back(
            {1001 + i, draweeDocument(random), kDraweeNames[random() % std::size(kDraweeNames)]});
    // Ids grow, with the gaps of other assignors' operations and titles between them.
    int titleId = p.firstOperationId * 10;
    int operationId = p.firstOperationId;
    std::uniform_int_distribution<int> second(7 * 3600, 19 * 3600);
    return operationsAnswer([&](Writer& w) {
        for (int i = 0; i < p.operations; ++i) {
            if (i > 0)
                operationId += 1 + static_cast<int>(random() % 8);
            const int titles = p.titlesPerOperation;
            const int merchant = 1 + static_cast<int>(random() % 400);
            const int day =
                static_cast<int>(static_cast<int64_t>(i) * 365 / std::max(1, p.operations));
            std::vector<int64_t> cents;
            int64_t total = 0;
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

int DemoService::start(int port) {
    if (m_server)
        throw std::logic_error("demo service already started");
    m_server = std::make_unique<httplib::Server>();
    auto& server = *m_server;

    server.Post(std::string(kBase) + "/auth/login",
                [this](const httplib::Request& req, httplib::Response& res) {
                    ++m_logins;
                    if (req.get_param_value("email") != m_email ||
                        req.get_param_value("password") != m_password) {
                        res.status = 401;
                        res.set_content(R"({"message":"Credenciais inválidas."})",
                                        "application/json; charset=utf-8");
                        return;
                    }
                    std::random_device rd;
                    char token[48];
                    std::snprintf(token, sizeof token, "demo-%08x%08x%08x", rd(), rd(), rd());
                    {
                        std::lock_guard lock(m_mutex);
                        m_tokens.insert(token);
                    }
                    res.set_content(std::string(R"({"access_token":")") + token +
                                        R"(","token_type":"bearer","expires_in":3600})",
                                    "application/json; charset=utf-8");
                });

    server.Get(std::string(kBase) + R"(/operations/get/(.*))", [this](const httplib::Request& req,
                                                                      httplib::Response& res) {
        ++m_queries;
        const std::string auth = req.get_header_value("Authorization");
        bool valid = false;
        {
            std::lock_guard lock(m_mutex);
            m_queryPaths.push_back(req.path);
            valid = auth.rfind("Bearer ", 0) == 0 && m_tokens.count(auth.substr(7)) > 0;
        }
        if (!valid) {
            res.status = 401;
            res.set_content(R"({"message":"Unauthenticated."})", "application/json; charset=utf-8");
            return;
        }
        const std::string tax = req.matches[1];
        const bool gzip = m_compression && takesGzip(req.get_header_value("Accept-Encoding"));
        const auto body = operationsBody(tax, gzip);
        if (!body) {
            res.status = 404;
            res.set_content(R"({"status":"404","message":"Cedente não encontrado"})",
                            "application/json; charset=utf-8");
            return;
        }
        if (gzip) {
            ++m_compressed;
            res.set_header("Content-Encoding", "gzip");
        }
        res.set_header("Vary", "Accept-Encoding");
        // Sent from the kept text, without a copy of it.
        res.set_content_provider(body->size(), "application/json; charset=utf-8",
                                 [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                     return sink.write(body->data() + offset, length);
                                 });
    });

    if (port == 0)
        m_port = server.bind_to_any_port("127.0.0.1");
    else
        m_port = server.bind_to_port("127.0.0.1", port) ? port : -1;
    if (m_port <= 0) {
        m_server.reset();
        throw std::runtime_error("demo service: cannot listen on 127.0.0.1:" +
                                 std::to_string(port));
    }
    // The server's stop() acts only once it listens: the start returns then, so that a stop
    // right after it (a test that ends at once) never waits on a server that begins to
    // listen afterwards.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    m_thread = std::thread([&server, ended] {
        server.listen_after_bind();
        *ended = true;
    });
    while (!server.is_running() && !*ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (*ended) {
        m_thread.join();
        m_server.reset();
        throw std::runtime_error("demo service: cannot listen on 127.0.0.1:" +
                                 std::to_string(m_port));
    }
    return m_port;
}

void DemoService::stop() {
    if (!m_server)
        return;
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
    m_server.reset();
}

std::string DemoService::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(m_port) + "/api/v1/";
}

} // namespace ctavrin::demo
