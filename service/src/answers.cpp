#include "answers.h"

#include "common/json_reading.h"
#include "common/text.h"
#include "service/errors.h"
#include "service/json_field.h"

#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

namespace ctavrin::service::detail {

namespace {

// The text cut to at most `longest` bytes without splitting a character, with `mark` after
// it when it was cut.
std::string shortened(std::string text, std::size_t longest, std::string_view mark) {
    if (text.size() <= longest)
        return text;
    std::size_t cut = longest;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut) + std::string(mark);
}

// The answer parsed as JSON, or a null document when it is not JSON or nests deeper than
// kMaxJsonDepth. The reading is iterative, so the call stack stays flat whatever the text;
// nothing walks the document recursively afterwards (its values live in its own pool and
// are released with it at once). Never raises.
rapidjson::Document parsed(const std::string& content) {
    rapidjson::Document document;
    bool whole = false;
    auto events = [&content, &whole](rapidjson::Document& target) {
        rapidjson::MemoryStream memory(content.data(), content.size());
        // As Document::Parse reads a text: a UTF-8 byte-order mark before it is skipped.
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> stream(memory);
        whole = !readJson(stream, target).failed();
        return whole;
    };
    document.Populate(events);
    if (!whole)
        document.SetNull();
    return document;
}

// The last top-level pair named `name` (blanks and controls around the name ignored,
// as getCamposJsonString does), or null.
const rapidjson::Value* topLevel(const rapidjson::Document& document, std::string_view name) {
    if (!document.IsObject())
        return nullptr;
    const rapidjson::Value* found = nullptr;
    for (const auto& member : document.GetObject()) {
        if (trimmed({member.name.GetString(), member.name.GetStringLength()}) == name)
            found = &member.value;
    }
    return found;
}

// A bearer token as it may stand in the Authorization header: letters, digits, "-",
// ".", "_", "~", "+", "/", then "=" only at the end. Anything else (line breaks,
// blanks, controls, other signs) could change the request.
bool isBearerToken(std::string_view token) {
    std::size_t end = token.size();
    while (end > 0 && token[end - 1] == '=')
        --end;
    if (end == 0)
        return false;
    return std::all_of(token.begin(), token.begin() + static_cast<std::ptrdiff_t>(end), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' ||
               c == '~' || c == '+' || c == '/';
    });
}

} // namespace

std::string pageLine(const std::string& contentType, const std::string& content) {
    std::string type = contentType.substr(0, contentType.find(';'));
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    type = std::string(trimmed(type));
    const bool html = type == "text/html" || type == "application/xhtml+xml";
    if (!html && type != "text/plain")
        return {};
    // Only the start of a page is read: a title or a first line stands there.
    std::string text = content.substr(0, 64 * 1024);
    if (html) {
        std::string lower = text;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const auto open = lower.find("<title");
        const auto start = open == std::string::npos ? open : lower.find('>', open);
        const auto end = start == std::string::npos ? start : lower.find("</title", start);
        std::string title =
            end == std::string::npos ? std::string() : text.substr(start + 1, end - start - 1);
        if (std::string(trimmed(title)).empty()) {
            // No title: the page's text, its tags, scripts and styles left out.
            std::string plain;
            bool inTag = false;
            for (std::size_t k = 0; k < text.size(); ++k) {
                if (!inTag && text[k] == '<') {
                    for (const char* skipped : {"<script", "<style"})
                        if (lower.compare(k, std::strlen(skipped), skipped) == 0) {
                            const auto close = lower.find("</" + std::string(skipped + 1), k);
                            k = close == std::string::npos ? text.size() : close;
                        }
                    inTag = true;
                    plain += '\n';
                } else if (inTag && text[k] == '>') {
                    inTag = false;
                } else if (!inTag) {
                    plain += text[k];
                }
            }
            title = plain;
        }
        text = title;
        for (const auto& [entity, character] :
             {std::pair<std::string_view, std::string_view>{"&nbsp;", " "},
              {"&lt;", "<"},
              {"&gt;", ">"},
              {"&quot;", "\""},
              {"&#39;", "'"},
              {"&amp;", "&"}})
            for (auto at = text.find(entity); at != std::string::npos;
                 at = text.find(entity, at + character.size()))
                text.replace(at, entity.size(), character);
    }
    // The first line with something on it, its blanks run together.
    std::string line;
    for (std::size_t k = 0; k < text.size() && line.empty(); ++k) {
        const auto next = std::min(text.find('\n', k), text.size());
        std::string candidate;
        for (std::size_t m = k; m < next; ++m) {
            const char c = text[m] == '\t' || text[m] == '\r' ? ' ' : text[m];
            if (c != ' ' || (!candidate.empty() && candidate.back() != ' '))
                candidate += c;
        }
        line = std::string(trimmed(candidate));
        k = next;
    }
    return printable(shortened(std::move(line), 120, "…"));
}

bool endsInsideJson(const std::string& content) {
    rapidjson::MemoryStream memory(content.data(), content.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> stream(memory);
    rapidjson::BaseReaderHandler<> ignore;
    rapidjson::Reader reader;
    const rapidjson::ParseResult result =
        reader.Parse<rapidjson::kParseIterativeFlag>(stream, ignore);
    // The reading failed where the text ran out, after it had begun: the rest never came.
    std::size_t blanks = 0;
    while (blanks < content.size() && std::isspace(static_cast<unsigned char>(content[blanks])))
        ++blanks;
    return result.IsError() && blanks < content.size() && result.Offset() >= content.size();
}

LoginAnswer readLoginAnswer(const std::string& content) {
    LoginAnswer answer;
    bool isObject = true;
    try {
        answer.token = getCamposJsonString(content, "access_token");
    } catch (const NotJson&) {
        isObject = false;
    } catch (const InvalidTypecast&) {
        isObject = false;
    }
    const auto document = parsed(content);
    const auto* value = topLevel(document, "access_token");
    if (!isObject)
        answer.problem = "a resposta não é um objeto JSON";
    else if (value == nullptr)
        answer.problem = "falta \"access_token\"";
    else if (!value->IsString() || value->GetStringLength() == 0)
        answer.problem = "\"access_token\" não é um texto preenchido";
    else if (!isBearerToken({value->GetString(), value->GetStringLength()}) ||
             !isBearerToken(answer.token))
        answer.problem =
            "o token tem caracteres que um token de acesso não pode ter e não foi usado";
    return answer;
}

std::string serviceMessage(const std::string& content) {
    const auto document = parsed(content);
    const auto* value = topLevel(document, "message");
    if (value == nullptr || !value->IsString())
        return {};
    const std::string text =
        shortened(printable({value->GetString(), value->GetStringLength()}), 300, "...");
    return std::string(trimmed(text));
}

// Read as the reception run reads it; an answer that is not a JSON object is no such
// answer.
bool unknownAssignor(const std::string& content) {
    try {
        return getCamposJsonString(content, "status") == "404";
    } catch (const ServiceError&) {
        return false;
    }
}

} // namespace ctavrin::service::detail
